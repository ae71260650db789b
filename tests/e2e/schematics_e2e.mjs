// The schematic tab in the browser against the real launcher, on files made
// by e2e_schematics: the list with thumbnails and reasons, an import by path
// with a duplicate refused, deletion, both 3D previews read back pixel by
// pixel against the meshes the core sent, a lost drawing context, and a
// browser without WebGL.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

const INSTANCE_ID = "5c2e8f1a-9b3d-4e7f-a6c1-2d8b4f0e7a93";
const BACKGROUND = "27,31,39";

// A command of the core called directly, for the answers the page was given.
async function command(address, name, args) {
  const url = new URL(address);
  const response = await fetch(new URL(`/invoke/${name}`, url.origin), {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${url.searchParams.get("token")}` },
    body: JSON.stringify(args),
  });
  // A refusal is the core's text as a JSON string.
  return { ok: response.status === 200, body: JSON.parse(await response.text()) };
}

// The distinct RGB colours of a mesh's vertices.
function meshColours(preview) {
  const bytes = Buffer.from(preview.mesh_base64, "base64");
  const stride = preview.mesh_format === "xyz-rgba16" ? 16 : 24;
  const at = stride - 4;
  assert.equal(bytes.length, preview.vertex_count * stride);
  const colours = new Set();
  for (let i = 0; i < bytes.length; i += stride) colours.add(`${bytes[i + at]},${bytes[i + at + 1]},${bytes[i + at + 2]}`);
  return colours;
}

// The canvas's distinct colours with their pixel counts, background left out.
const canvasColours = (page) =>
  page.getByTestId("schematic-canvas").evaluate((canvas) => {
    const copy = document.createElement("canvas");
    copy.width = canvas.width;
    copy.height = canvas.height;
    const context = copy.getContext("2d");
    context.drawImage(canvas, 0, 0);
    const data = context.getImageData(0, 0, copy.width, copy.height).data;
    const counts = {};
    for (let i = 0; i < data.length; i += 4) {
      const key = `${data[i]},${data[i + 1]},${data[i + 2]}`;
      counts[key] = (counts[key] ?? 0) + 1;
    }
    return counts;
  });

export async function schematicsFlow({ page, root, home, schematicsBinary, startLauncher, stopLauncher, shot, openSection, openBrowser }) {
  const dataHome = path.join(root, "data-schematics");
  const appData = path.join(dataHome, "app.tolvaren.launcher");
  const fixture = path.join(root, "schematics-fixture");
  mkdirSync(appData, { recursive: true });
  mkdirSync(fixture, { recursive: true });
  const made = JSON.parse(execFileSync(schematicsBinary, [fixture, appData], { encoding: "utf8" }).trim().split("\n").pop());
  const folder = path.join(made.game_dir, "schematics");
  writeFileSync(
    path.join(appData, "state.json"),
    JSON.stringify({
      format_version: 4,
      settings: {},
      instances: [
        {
          id: INSTANCE_ID,
          name: "建筑工坊",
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
  const launcher = startLauncher({ XDG_DATA_HOME: dataHome, HOME: home, QUENDARI_CONNECT_TO: "::127.0.0.1:1", QUENDARI_MEMINFO: made.meminfo });
  try {
    const address = await launcher.address;
    await page.goto(address);
    await openSection(page, "世界", "worlds");
    await page.getByRole("tab", { name: "原理图" }).click();
    const row = (name) => page.locator(`.schematic-row[data-schematic="${name}"]`);

    // The list: the core's order, the count and limits, thumbnails of 128 pixels shown at 64.
    await row("house.schem").locator("img.schematic-thumb").waitFor();
    assert.deepEqual(await page.locator(".schematic-row .list-main").allInnerTexts(), ["checker.schem", "empty.schem", "house.schem", "huge.schem"]);
    assert.equal(await page.getByTestId("schematic-summary").innerText(), "4 个原理图 · 本机预览上限：16 MB · 100,000 个面");
    const thumb = row("house.schem").locator("img.schematic-thumb");
    assert.deepEqual(await thumb.evaluate((img) => [img.naturalWidth, img.naturalHeight, img.width, getComputedStyle(img).imageRendering]), [128, 128, 64, "pixelated"]);
    assert.match(await row("house.schem").innerText(), /Sponge · .* B · \d{4}-\d\d-\d\d \d\d:\d\d · 3 × 2 × 2/);

    // Files the list already refused: their reason, no thumbnail asked, no 3D button.
    const listed = (await command(address, "schematic_list", { id: INSTANCE_ID })).body;
    for (const name of ["empty.schem", "huge.schem"]) {
      const item = listed.items.find((entry) => entry.name === name);
      assert.ok(item.reason);
      assert.equal(await row(name).getByTestId("schematic-reason").innerText(), item.reason);
      assert.equal(await row(name).getByRole("button", { name: "3D 预览" }).count(), 0);
      assert.equal(await row(name).locator("img").count(), 0);
    }
    assert.match(await row("huge.schem").innerText(), /17\.0 MB|17 MB/);
    await shot(page, "schematics-list");

    // Import by path: two files land; then a duplicate name is refused with the core's text.
    await page.getByRole("button", { name: "导入原理图" }).click();
    const importer = page.getByTestId("schematic-import");
    await importer.locator("#schematic-paths").fill(made.imports.join("\n"));
    await shot(page, "schematics-import");
    await importer.getByRole("button", { name: "导入", exact: true }).click();
    await importer.getByTestId("schematic-import-result").getByText("已导入 2 个：tower.schem、wall.schem").waitFor();
    await row("wall.schem").waitFor();
    assert.ok(existsSync(path.join(folder, "tower.schem")) && existsSync(path.join(folder, "wall.schem")));
    await importer.locator("#schematic-paths").fill(made.duplicate);
    await importer.getByRole("button", { name: "导入", exact: true }).click();
    const refused = await command(address, "schematic_import", { id: INSTANCE_ID, paths: [made.duplicate] });
    assert.equal(refused.ok, false);
    await importer.getByText("已存在同名文件 house.schem，请重命名后再导入。").waitFor();
    await shot(page, "schematics-import-refused");
    await importer.locator(".dialog-close").click();

    // Delete after the confirmation naming the file.
    await row("wall.schem").getByRole("button", { name: "删除" }).click();
    const confirm = page.getByTestId("schematic-delete-confirm");
    assert.match(await confirm.innerText(), /永久删除原理图「wall\.schem」/);
    await confirm.getByRole("button", { name: "永久删除" }).click();
    await page.getByTestId("schematic-notice").getByText("已删除原理图：wall.schem").waitFor();
    await row("wall.schem").waitFor({ state: "detached" });
    assert.equal(existsSync(path.join(folder, "wall.schem")), false);

    // The colour preview draws exactly the mesh's vertex colours.
    await row("house.schem").getByRole("button", { name: "3D 预览" }).click();
    const dialog = page.getByTestId("schematic-preview");
    await dialog.locator('[data-testid="schematic-canvas"][data-drawn="true"]').waitFor();
    const colour = (await command(address, "schematic_preview", { id: INSTANCE_ID, name: "house.schem", precise: false })).body;
    assert.match(await dialog.getByTestId("schematic-preview-facts").innerText(), new RegExp(`^${colour.format} · 3 × 2 × 2 · ${colour.blocks} 个方块 · ${colour.faces} 个面`));
    await dialog.getByText(colour.warning).waitFor();
    const expected = meshColours(colour);
    const drawn = await canvasColours(page);
    assert.ok(drawn[BACKGROUND] > 0, "the background shows around the model");
    const shown = Object.keys(drawn).filter((key) => key !== BACKGROUND);
    assert.ok(shown.length >= 3, `several faces show: ${shown}`);
    for (const key of shown) assert.ok(expected.has(key), `canvas colour ${key} is one of the mesh's ${[...expected]}`);
    await shot(page, "schematics-preview-colour");

    // The game's materials: the atlas is sampled (red stone, blue planks in the test jar).
    await dialog.getByTestId("schematic-precise").check();
    await dialog.locator('[data-testid="schematic-canvas"][data-drawn="true"]').waitFor();
    const textured = Object.keys(await canvasColours(page))
      .filter((key) => key !== BACKGROUND)
      .map((key) => key.split(",").map(Number));
    assert.ok(textured.some(([r, g, b]) => r > 2 * g && r > 2 * b), "red stone texels show");
    assert.ok(textured.some(([r, g, b]) => b > 2 * r && b > 2 * g), "blue plank texels show");
    await shot(page, "schematics-preview-textured");
    // Both answers are kept: back to colours without a new call drawing anything else.
    await dialog.getByTestId("schematic-precise").uncheck();
    await dialog.locator('[data-testid="schematic-canvas"][data-drawn="true"]').waitFor();
    for (const key of Object.keys(await canvasColours(page))) assert.ok(key === BACKGROUND || expected.has(key));

    // The drawing context goes away under the open preview: the page says so
    // instead of a blank canvas, and opening the preview again draws anew.
    await dialog.getByTestId("schematic-canvas").evaluate((canvas) => canvas.getContext("webgl").getExtension("WEBGL_lose_context").loseContext());
    assert.equal(await dialog.getByTestId("schematic-preview-error").innerText(), "3D 预览已中断，请重新打开。");
    assert.equal(await dialog.getByTestId("schematic-canvas").count(), 0);
    await shot(page, "schematics-preview-lost");
    await dialog.locator(".dialog-close").click();
    await row("house.schem").getByRole("button", { name: "3D 预览" }).click();
    await dialog.locator('[data-testid="schematic-canvas"][data-drawn="true"]').waitFor();
    for (const key of Object.keys(await canvasColours(page))) assert.ok(key === BACKGROUND || expected.has(key));
    await dialog.locator(".dialog-close").click();

    // Over the face limit: the core's own message, no canvas.
    await row("checker.schem").getByRole("button", { name: "3D 预览" }).click();
    const over = await command(address, "schematic_preview", { id: INSTANCE_ID, name: "checker.schem", precise: false });
    assert.equal(over.ok, false);
    await dialog.getByTestId("schematic-preview-error").waitFor();
    assert.equal(await dialog.getByTestId("schematic-preview-error").innerText(), over.body);
    assert.equal(await dialog.getByTestId("schematic-canvas").count(), 0);
    await shot(page, "schematics-face-limit");
    await dialog.locator(".dialog-close").click();

    // A browser without WebGL: the thumbnail and a plain sentence instead of the model.
    const bare = await openBrowser(["--disable-webgl"]);
    try {
      const plain = await bare.newPage({ viewport: { width: 1220, height: 820 } });
      plain.setDefaultTimeout(20000);
      await plain.goto(address);
      assert.equal(await plain.evaluate(() => document.createElement("canvas").getContext("webgl")), null);
      await openSection(plain, "世界", "worlds");
      await plain.getByRole("tab", { name: "原理图" }).click();
      const house = plain.locator('.schematic-row[data-schematic="house.schem"]');
      const listed = await house.locator("img.schematic-thumb").getAttribute("src");
      await house.getByRole("button", { name: "3D 预览" }).click();
      const fallback = plain.getByTestId("schematic-preview");
      assert.equal(await fallback.getByTestId("schematic-preview-error").innerText(), "当前环境无法显示 3D 预览。");
      assert.equal(await fallback.locator("img.schematic-thumb-large").getAttribute("src"), listed);
      assert.equal(await fallback.getByTestId("schematic-canvas").count(), 0);
      await shot(plain, "schematics-preview-no-webgl");
      await plain.goto("about:blank");
    } finally {
      await bare.close();
    }
  } finally {
    await page.goto("about:blank");
    await stopLauncher(launcher);
  }
}
