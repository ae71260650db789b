// The world pages in the browser against the real launcher, on saves made by
// e2e_worlds: the list, the rules written into level.dat (read back by the
// npm NBT reader), an export checked by Python's zipfile, the map preview, a
// ZIP import, permanent deletion, the trash, screenshots and a move.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";

const INSTANCE_ID = "b7e1d3a4-2c5f-4e8a-9d6b-3f1a2c4e5d60";

function generate(worldsBinary, fixture, appData) {
  const out = execFileSync(worldsBinary, [fixture, appData], { encoding: "utf8" });
  return JSON.parse(out.trim().split("\n").pop());
}

// The rules of a level.dat as an independent NBT reader sees them.
function rulesOf(peersDir, levelDat) {
  const out = execFileSync(process.execPath, [path.join(peersDir, "level_peer.js"), "rules", levelDat], { encoding: "utf8" });
  return JSON.parse(out).rules;
}

function pngSize(dataUrl) {
  const bytes = Buffer.from(dataUrl.replace(/^data:image\/png;base64,/, ""), "base64");
  assert.equal(bytes.subarray(1, 4).toString("latin1"), "PNG");
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

// One pixel of the preview image, read back through a canvas.
const previewPixel = (page, x, y) =>
  page.getByTestId("map-image").evaluate(
    (img, [px, py]) => {
      const canvas = document.createElement("canvas");
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const context = canvas.getContext("2d");
      context.drawImage(img, 0, 0);
      return [...context.getImageData(px, py, 1, 1).data.slice(0, 3)];
    },
    [x, y],
  );

export async function worldsFlow({ page, root, home, worldsBinary, peersDir, startLauncher, stopLauncher, shot, shotAll, openSection }) {
  const dataHome = path.join(root, "data-worlds");
  const appData = path.join(dataHome, "app.tolvaren.launcher");
  const fixture = path.join(root, "worlds-fixture");
  mkdirSync(appData, { recursive: true });
  mkdirSync(fixture, { recursive: true });
  const made = generate(worldsBinary, fixture, appData);
  const saves = path.join(made.game_dir, "saves");
  writeFileSync(
    path.join(appData, "state.json"),
    JSON.stringify({
      format_version: 4,
      settings: {},
      instances: [
        {
          id: INSTANCE_ID,
          name: "空岛生存",
          version: "1.20.1",
          loader: "原版",
          game_dir: made.game_dir,
          managed: true,
          memory_mb: 0,
          last_played: null,
          created_at: 1765800000,
          auto_tolvaren_game: false,
        },
      ],
      account: null,
      accounts: [],
      active_account_id: null,
    }),
  );
  const launcher = startLauncher({ XDG_DATA_HOME: dataHome, HOME: home, QUENDARI_CONNECT_TO: "::127.0.0.1:1" });
  try {
    await page.goto(await launcher.address);
    await openSection(page, "世界", "worlds");
    const row = (folder) => page.locator(`.world-row[data-folder="${folder}"]`);

    // The list: the core's order (last played first), names, the icon, the damaged save.
    await row("Broken").waitFor();
    assert.deepEqual(await page.locator(".world-row .world-name").allInnerTexts(), ["晴空岛", "旧矿井", "Broken"]);
    const icon = readFileSync(path.join(saves, "Alpha", "icon.png")).toString("base64");
    assert.equal(await row("Alpha").locator("img.world-icon").getAttribute("src"), `data:image/png;base64,${icon}`);
    assert.equal(await row("Beta").locator("img").count(), 0);
    assert.match(await row("Broken").locator(".world-error").innerText(), /^存档无法读取：.*level\.dat/);
    assert.match(await row("Alpha").innerText(), /允许作弊/);
    assert.match(await row("Beta").innerText(), /未开作弊/);
    await shotAll(page, "worlds-list");

    // Rules: the core's refusal at the field and nothing written; then one batch saved.
    const levelDat = path.join(saves, "Alpha", "level.dat");
    const before = readFileSync(levelDat);
    await row("Alpha").getByRole("button", { name: "游戏规则" }).click();
    const rules = page.getByTestId("rules-dialog");
    await rules.waitFor();
    assert.equal(await rules.locator("#rule-keepInventory").isChecked(), false);
    assert.equal(await rules.locator("#rule-spawnRadius").inputValue(), "10");
    // Known rules by their Chinese names, the key small beside them.
    const label = (key) => rules.locator(`[data-rule="${key}"] .rule-label`);
    assert.equal(await label("keepInventory").locator(".rule-name").innerText(), "死亡后保留物品栏");
    assert.equal(await label("keepInventory").locator(".rule-key").innerText(), "keepInventory");
    await rules.locator("#rule-keepInventory").check();
    await rules.locator("#rule-randomTickSpeed").fill("fast");
    await rules.getByRole("button", { name: "保存规则" }).click();
    await page.getByTestId("rule-error-randomTickSpeed").waitFor();
    assert.equal(await page.getByTestId("rule-error-randomTickSpeed").innerText(), "游戏规则数值应为整数");
    assert.ok(readFileSync(levelDat).equals(before), "a refused batch must leave level.dat as it was");
    await shot(page, "worlds-rules-refused");
    await rules.locator("#rule-randomTickSpeed").fill("7");
    await rules.locator("#rule-spawnRadius").fill("-3");
    await shotAll(page, "worlds-rules");
    await rules.getByRole("button", { name: "保存规则" }).click();
    await rules.waitFor({ state: "detached" });
    await page.getByTestId("worlds-notice").getByText("「晴空岛」的游戏规则已保存。").waitFor();
    const stored = rulesOf(peersDir, levelDat);
    assert.deepEqual(stored.keepInventory, { type: "string", value: "true" });
    assert.deepEqual(stored.randomTickSpeed, { type: "string", value: "7" });
    assert.deepEqual(stored.spawnRadius, { type: "int", value: -3 });
    assert.deepEqual(stored.doDaylightCycle, { type: "string", value: "true" });
    // A save without cheats shows its rules but offers no saving.
    await row("Beta").getByRole("button", { name: "游戏规则" }).click();
    await rules.getByText("此世界未开启允许作弊").waitFor();
    assert.equal(await rules.locator("#rule-doFireTick").isDisabled(), true);
    await shot(page, "worlds-rules-locked");
    await rules.locator(".dialog-actions").getByRole("button", { name: "关闭" }).click();

    // Export: the map preview, a refused selection, then the whole save as a ZIP.
    await row("Alpha").getByRole("button", { name: "导出" }).click();
    const exporter = page.getByTestId("export-dialog");
    await page.getByTestId("map-image").waitFor();
    const image = await page.getByTestId("map-image").getAttribute("src");
    assert.deepEqual(pngSize(image), [128, 128]);
    // Spawn (8, 8), 128 blocks: x and z from -56; chunks -2..1 hold terrain.
    assert.match(await page.getByTestId("map-meta").innerText(), /X -56 ~ 71，Z -56 ~ 71 · 已生成区块 16 个 · 最高方块 65/);
    await page.waitForFunction(() => document.querySelector('[data-testid="map-image"]')?.complete);
    const grass = await previewPixel(page, 56 + 2, 56 + 2);
    const water = await previewPixel(page, 56 + 12, 56 + 2);
    const outside = await previewPixel(page, 0, 0);
    assert.deepEqual(outside, [213, 213, 213], "no terrain: the checkerboard");
    assert.notDeepEqual(grass, water);
    assert.notDeepEqual(grass, [213, 213, 213]);
    assert.notDeepEqual(water, [224, 224, 224]);
    await exporter.getByText("原理图 .schem").click();
    await exporter.locator('[data-bound="max_x"]').fill("200");
    await page.locator('#export-destination').fill(made.export_dir);
    await shot(page, "worlds-export");
    await exporter.getByRole("button", { name: "开始导出" }).click();
    await page.getByTestId("export-error").waitFor();
    assert.match(await page.getByTestId("export-error").innerText(), /^选区过大：/);
    await shot(page, "worlds-export-refused");
    await exporter.getByText("ZIP 存档").click();
    await exporter.getByRole("button", { name: "开始导出" }).click();
    await page.locator('[data-testid="export-job"][data-state="completed"], [data-testid="export-job"][data-state="failed"]').waitFor();
    const exportLabel = await page.getByTestId("export-job-label").innerText();
    assert.equal(await page.getByTestId("export-job").getAttribute("data-state"), "completed", exportLabel);
    const written = readdirSync(made.export_dir);
    assert.equal(written.length, 1, JSON.stringify(written));
    assert.match(written[0], /^world-\d+-[0-9a-f]{8}\.zip$/);
    assert.equal(exportLabel, `导出完成：${path.join(made.export_dir, written[0])}`);
    const check = spawnSync("python3", [path.join(peersDir, "zip_check.py"), path.join(made.export_dir, written[0])], { encoding: "utf8" });
    assert.equal(check.status, 0, check.stderr);
    const zip = JSON.parse(check.stdout);
    assert.equal(zip.testzip, null);
    assert.ok(zip.names.some((name) => name.endsWith("level.dat")), JSON.stringify(zip.names));
    assert.ok(zip.names.some((name) => name.includes("region/r.")), JSON.stringify(zip.names));
    await shot(page, "worlds-export-done");
    // At the window's minimum size the map stays inside the dialog.
    await page.setViewportSize({ width: 760, height: 620 });
    const dialogBox = await exporter.evaluate((el) => el.getBoundingClientRect().toJSON());
    const mapBox = await page.locator(".map-frame").evaluate((el) => el.getBoundingClientRect().toJSON());
    assert.ok(dialogBox.right <= 760 && mapBox.right <= dialogBox.right, `map at ${JSON.stringify(mapBox)} in ${JSON.stringify(dialogBox)}`);
    await shot(page, "worlds-export-minimum-size");
    await page.setViewportSize({ width: 1220, height: 820 });
    await exporter.getByRole("button", { name: "完成" }).click();

    // Import: two worlds in one archive, the chosen one becomes a new save.
    await page.getByRole("button", { name: "导入世界" }).click();
    const importer = page.getByTestId("import-dialog");
    await page.locator("#import-source").fill(made.import_zip);
    await importer.getByRole("button", { name: "检查" }).click();
    await importer.locator(".import-candidate").first().waitFor();
    assert.deepEqual(await importer.locator(".import-candidate .list-main").allInnerTexts(), ["Gamma", "Delta"]);
    await importer.locator('.import-candidate[data-prefix="saves/Gamma/"] input').check();
    await shot(page, "worlds-import");
    await importer.getByRole("button", { name: "导入所选世界" }).click();
    await page.locator('[data-testid="import-job"][data-state="completed"], [data-testid="import-job"][data-state="failed"]').waitFor();
    const importLabel = await page.getByTestId("import-job-label").innerText();
    assert.equal(await page.getByTestId("import-job").getAttribute("data-state"), "completed", importLabel);
    const imported = readdirSync(saves).filter((name) => name.startsWith("imported-"));
    assert.equal(imported.length, 1);
    assert.equal(importLabel, `存档已导入：${path.join(saves, imported[0])}`);
    assert.ok(existsSync(path.join(saves, imported[0], "data", "raids.dat")));
    await shot(page, "worlds-import-done");
    await importer.getByRole("button", { name: "完成" }).click();
    await row(imported[0]).waitFor();
    assert.equal(await row(imported[0]).locator(".world-name").innerText(), "远航者");

    // Deleting is permanent and asked first, naming the world.
    await row("Beta").getByRole("button", { name: "删除" }).click();
    const confirm = page.getByTestId("delete-confirm");
    assert.match(await confirm.innerText(), /永久删除世界「旧矿井」/);
    await shot(page, "worlds-delete-confirm");
    await confirm.getByRole("button", { name: "永久删除「旧矿井」" }).click();
    await row("Beta").waitFor({ state: "detached" });
    assert.ok(!existsSync(path.join(saves, "Beta")));

    // The trash holds the same world; restoring it brings it back.
    await page.getByRole("tab", { name: "回收站" }).click();
    const entry = page.locator(`.trash-row[data-trash="${made.trash_id}"]`);
    await entry.waitFor();
    assert.match(await entry.innerText(), new RegExp(`原位置：${path.join(saves, "Beta").replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}`));
    await shot(page, "worlds-trash");
    await entry.getByRole("button", { name: "恢复" }).click();
    await page.getByTestId("restore-confirm").getByRole("button", { name: "恢复" }).click();
    await page.getByTestId("trash-restored").waitFor();
    await page.getByText("回收站是空的。").waitFor();
    await page.getByRole("tab", { name: "存档" }).click();
    await row("Beta").waitFor();
    assert.equal(await row("Beta").locator(".world-name").innerText(), "旧矿井");
    assert.ok(existsSync(path.join(saves, "Beta", "level.dat")));

    // Moving a save out of the instance.
    const away = path.join(fixture, "moved");
    mkdirSync(away);
    await row("Beta").getByRole("button", { name: "移动" }).click();
    await page.locator("#move-destination").fill(away);
    await shot(page, "worlds-move");
    await page.getByTestId("move-dialog").getByRole("button", { name: "移动「旧矿井」" }).click();
    await row("Beta").waitFor({ state: "detached" });
    assert.ok(existsSync(path.join(away, "Beta", "level.dat")));
    assert.match(await page.getByTestId("worlds-notice").innerText(), /「旧矿井」已移动到：/);
    await shot(page, "worlds-after-move");

    // Screenshots: one deleted after its confirmation.
    await page.getByRole("tab", { name: "截图" }).click();
    const shots = page.locator(".screenshot-row");
    await shots.first().waitFor();
    assert.deepEqual(await page.locator(".screenshot-row .list-main").allInnerTexts(), ["2025-12-01_20.15.03.png", "2025-12-02_21.40.11.png"]);
    await page.locator('.screenshot-row[data-name="2025-12-01_20.15.03.png"]').getByRole("button", { name: "删除" }).click();
    assert.match(await page.getByTestId("screenshot-confirm").innerText(), /2025-12-01_20\.15\.03\.png/);
    await shot(page, "worlds-screenshot-confirm");
    await page.getByTestId("screenshot-confirm").getByRole("button", { name: "永久删除" }).click();
    await page.getByTestId("screenshot-notice").getByText("截图已永久删除").waitFor();
    await page.locator('.screenshot-row[data-name="2025-12-01_20.15.03.png"]').waitFor({ state: "detached" });
    assert.deepEqual(readdirSync(path.join(made.game_dir, "screenshots")), ["2025-12-02_21.40.11.png"]);
    await shot(page, "worlds-screenshots");

    await page.goto("about:blank");
  } finally {
    await stopLauncher(launcher);
  }
}
