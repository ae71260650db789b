// The themes, updates and backup pages in the browser against the real
// launcher: themes chosen, edited, exported, imported and laid behind a page;
// the launcher's own update checked, refused when tampered, cancelled and
// installed (the new program starts); a world enrolled, backed up, restored
// and deleted through the backup fake. Each page is photographed in a light
// and a dark theme.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { createInterface } from "node:readline";
import { gzipSync } from "node:zlib";

const INSTANCE_ID = "c3d4e5f6-1a2b-4c3d-8e9f-0a1b2c3d4e5f";

const rootVariable = (page, name) => page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);

async function waitForVariable(page, name, value) {
  await page.waitForFunction(([n, v]) => getComputedStyle(document.documentElement).getPropertyValue(n).trim() === v, [name, value]);
}

/** Chooses a built-in theme on the themes page and waits until it is applied. */
async function useTheme(page, openSection, id, background) {
  await openSection(page, "主题", "themes");
  const card = page.getByTestId(`theme-${id}`);
  if ((await card.getAttribute("data-selected")) !== "true") await card.getByRole("button", { name: "使用" }).click();
  await waitForVariable(page, "--background", background);
}

const LIGHT = ["ore", "#f3f5f8"];
const DARK = ["deep", "#121d2e"];

function stateFile(appData, instances = []) {
  mkdirSync(appData, { recursive: true });
  writeFileSync(
    path.join(appData, "state.json"),
    JSON.stringify({ format_version: 4, settings: {}, instances, account: null, accounts: [], active_account_id: null }),
  );
}

// A PNG bigger than the stored frame, drawn by the browser itself.
const bigPng = (page) =>
  page.evaluate(() => {
    const canvas = document.createElement("canvas");
    canvas.width = 2400;
    canvas.height = 1800;
    const context = canvas.getContext("2d");
    const gradient = context.createLinearGradient(0, 0, 2400, 1800);
    gradient.addColorStop(0, "#2f7d4f");
    gradient.addColorStop(1, "#8fd3ff");
    context.fillStyle = gradient;
    context.fillRect(0, 0, 2400, 1800);
    context.fillStyle = "#f6c343";
    context.beginPath();
    context.arc(1800, 400, 260, 0, Math.PI * 2);
    context.fill();
    return canvas.toDataURL("image/png").slice("data:image/png;base64,".length);
  });

// Width and height of a JPEG's first frame header.
function jpegSize(bytes) {
  assert.equal(bytes.readUInt16BE(0), 0xffd8);
  let at = 2;
  while (at < bytes.length) {
    while (bytes[at] === 0xff) at += 1;
    const marker = bytes[at];
    at += 1;
    const length = bytes.readUInt16BE(at);
    if (marker >= 0xc0 && marker <= 0xc2) return [bytes.readUInt16BE(at + 5), bytes.readUInt16BE(at + 3)];
    at += length;
  }
  throw new Error("no frame header");
}

export async function themesFlow({ page, root, home, startLauncher, stopLauncher, shot, shotAll, openSection }) {
  const dataHome = path.join(root, "data-themes");
  const appData = path.join(dataHome, "app.tolvaren.launcher");
  stateFile(appData);
  const launcher = startLauncher({ XDG_DATA_HOME: dataHome, HOME: home, QUENDARI_CONNECT_TO: "::127.0.0.1:1" });
  try {
    await page.goto(await launcher.address);
    await openSection(page, "主题", "themes");
    await page.getByTestId("theme-ore").waitFor();
    assert.equal(await page.getByTestId("theme-ore").getAttribute("data-selected"), "true");
    assert.deepEqual(await page.locator(".theme-card-title").allInnerTexts(), ["矿石蓝", "深海", "苔原", "紫水晶"]);
    assert.equal(await rootVariable(page, "--background"), "#f3f5f8");
    await shotAll(page, "themes-light");

    // 深海: applied at once, saved, and still there after a reload.
    await useTheme(page, openSection, ...DARK);
    assert.equal(await rootVariable(page, "--on-accent"), "#142b52");
    assert.equal(JSON.parse(readFileSync(path.join(appData, "themes", "library.json"), "utf8")).selected, "deep");
    await page.reload();
    await waitForVariable(page, "--background", "#121d2e");
    await shotAll(page, "themes-dark");

    // The editor starts from a copy; the core refuses #777777 text, fixed it saves.
    await page.getByTestId("theme-ore").getByRole("button", { name: "复制并编辑" }).click();
    const editor = page.getByTestId("theme-editor");
    await editor.waitFor();
    assert.equal(await page.getByTestId("theme-name").inputValue(), "矿石蓝 副本");
    await page.getByTestId("theme-name").fill("我的主题");
    await page.getByTestId("color-text").fill("#777777");
    await page.getByTestId("contrast-hints").getByText("正文在卡片上只有 4.48:1，至少需要 4.5:1").waitFor();
    await shot(page, "theme-editor-contrast-dark");
    await page.getByTestId("theme-save").click();
    await page.getByTestId("theme-save-error").getByText("主题文字对比度不足 4.5:1，请调整配色").waitFor();
    assert.equal(JSON.parse(readFileSync(path.join(appData, "themes", "library.json"), "utf8")).themes.length, 0);
    await page.getByTestId("color-text").fill("#17253b");
    await page.getByTestId("contrast-hints").getByText("文字和按钮的对比度都达到 4.5:1。").waitFor();

    // A PNG for the home page: fitted, made a JPEG and stored by the core.
    const png = Buffer.from(await bigPng(page), "base64");
    await page.getByTestId("background-file-home").setInputFiles({ name: "风景.png", mimeType: "image/png", buffer: png });
    await page.getByTestId("background-home").getByText("更换图片").waitFor();
    await page.getByTestId("theme-save").click();
    await page.getByTestId("theme-saved").waitFor();
    await waitForVariable(page, "--background", "#f3f5f8");
    const library = JSON.parse(readFileSync(path.join(appData, "themes", "library.json"), "utf8"));
    const mine = library.themes[0];
    assert.equal(library.selected, mine.id);
    assert.match(mine.id, /^custom-[a-z0-9]{10}$/);
    assert.equal(mine.name, "我的主题");
    assert.equal(mine.colors.text, "#17253b");
    assert.equal(mine.backgrounds.home.overlay, 0.85);
    const image = mine.backgrounds.home.image;
    const jpeg = readFileSync(path.join(appData, "themes", "backgrounds", `${image}.jpg`));
    assert.ok(jpeg.length <= 262144, `stored picture of ${jpeg.length} bytes`);
    assert.deepEqual(jpegSize(jpeg), [1600, 1200]);
    await shot(page, "theme-editor-light");

    // The picture lies behind 首页, also after a reload, and only there.
    await openSection(page, "首页", "home");
    const backdrop = page.getByTestId("page-backdrop");
    await backdrop.waitFor();
    assert.equal(await backdrop.getAttribute("data-image"), image);
    await page.reload();
    await backdrop.waitFor();
    const style = await backdrop.locator(".page-backdrop-image").getAttribute("style");
    assert.ok(style.includes(`data:image/jpeg;base64,${jpeg.toString("base64").slice(0, 40)}`), style.slice(0, 120));
    assert.equal(await backdrop.locator(".page-backdrop-veil").evaluate((el) => getComputedStyle(el).opacity), "0.85");
    await shotAll(page, "home-background");
    await openSection(page, "设置", "settings");
    assert.equal(await page.getByTestId("page-backdrop").count(), 0);

    // Export writes the file; an import adds a theme; delete after confirming.
    await openSection(page, "主题", "themes");
    await page.getByTestId(`theme-${mine.id}`).getByRole("button", { name: "导出" }).click();
    const exportDialog = page.getByTestId("theme-export-dialog");
    const target = path.join(root, "exports", "我的主题.json");
    await exportDialog.getByTestId("theme-export-path").fill(target.replace(/\.json$/, ".txt"));
    await exportDialog.getByRole("button", { name: "导出" }).click();
    await exportDialog.getByText("主题须保存为 .json 文件。").waitFor();
    await exportDialog.getByTestId("theme-export-path").fill(target);
    await exportDialog.getByRole("button", { name: "导出" }).click();
    await exportDialog.getByTestId("theme-exported").waitFor();
    await shot(page, "theme-export-dialog");
    assert.deepEqual(JSON.parse(readFileSync(target, "utf8")), mine);
    await exportDialog.locator(".dialog-actions").getByRole("button", { name: "关闭" }).click();

    // The rest in the dark theme, so the dialogs are seen in both.
    await useTheme(page, openSection, ...DARK);
    const shared = { ...mine, id: "friend-theme", name: "朋友的主题", colors: { ...mine.colors, accent: "#a33b20" } };
    delete shared.backgrounds;
    await page.getByTestId("theme-import-file").setInputFiles({ name: "朋友.json", mimeType: "application/json", buffer: Buffer.from(JSON.stringify(shared)) });
    await page.getByTestId("theme-friend-theme").waitFor();
    await page.getByTestId("theme-friend-theme").getByRole("button", { name: "删除" }).click();
    const confirm = page.getByTestId("theme-delete-dialog");
    await confirm.getByText("删除“朋友的主题”？此操作不能撤销。").waitFor();
    await shot(page, "theme-delete-dialog-dark");
    await confirm.getByRole("button", { name: "删除" }).click();
    await page.getByTestId("theme-friend-theme").waitFor({ state: "detached" });
    assert.deepEqual(
      JSON.parse(readFileSync(path.join(appData, "themes", "library.json"), "utf8")).themes.map((t) => t.id),
      [mine.id],
    );
    await page.goto("about:blank");
  } finally {
    await stopLauncher(launcher);
  }
}

// The backup service and update server, and the lines that steer the package.
async function startCloud(cloudBinary, folder) {
  const child = spawn(cloudBinary, [folder], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const queue = [];
  const waiting = [];
  lines.on("line", (line) => (waiting.length > 0 ? waiting.shift()(line) : queue.push(line)));
  const next = () => new Promise((resolve) => (queue.length > 0 ? resolve(queue.shift()) : waiting.push(resolve)));
  const info = JSON.parse(await next());
  return {
    info,
    child,
    async serve(kind) {
      child.stdin.write(`${kind}\n`);
      assert.equal(await next(), `ok ${kind}`);
    },
    stop() {
      child.stdin.end();
    },
  };
}

// A failure the updates page shows once: in the status, or beside it when the status does not hold it.
const updateMessage = (page, text) =>
  page.locator('[data-testid="update-error"], [data-testid="update-install-error"]').filter({ hasText: text });

// The phases the status card showed, in order, without repeats.
async function recordPhases(page) {
  await page.evaluate(() => {
    window.__phases = [];
    const note = () => {
      const phase = document.querySelector('[data-testid="update-status"]')?.getAttribute("data-phase");
      if (phase && window.__phases.at(-1) !== phase) window.__phases.push(phase);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, attributes: true, childList: true, attributeFilter: ["data-phase"] });
    note();
  });
}

export async function updatesFlow({ page, root, home, cloudBinary, startLauncher, stopLauncher, shot, shotAll, openSection, consoleErrors }) {
  const cloud = await startCloud(cloudBinary, path.join(root, "cloud-updates"));
  const dataHome = path.join(root, "data-updates");
  const appData = path.join(dataHome, "app.tolvaren.launcher");
  stateFile(appData);
  const installRoot = path.join(root, "install");
  mkdirSync(installRoot, { recursive: true });
  writeFileSync(path.join(installRoot, "quendari"), "old program");
  writeFileSync(path.join(installRoot, ".quendari-install"), "");
  const launcher = startLauncher({
    XDG_DATA_HOME: dataHome,
    HOME: home,
    QUENDARI_CONNECT_TO: cloud.info.connect_to,
    QUENDARI_EXTRA_CA: cloud.info.ca,
    QUENDARI_UPDATE_PUBLIC_KEY: cloud.info.public_key,
    QUENDARI_INSTALL_ROOT: installRoot,
  });
  try {
    await page.goto(await launcher.address);
    await openSection(page, "更新", "updates");
    assert.equal(await page.getByTestId("update-current").innerText(), "0.6.22");
    await page.getByTestId("update-status").waitFor();
    assert.equal(await page.getByTestId("update-phase").innerText(), "没有进行中的更新");

    await page.getByRole("button", { name: "检查更新", exact: true }).click();
    await page.getByTestId("update-latest").getByText("0.7.0").waitFor();
    assert.deepEqual(await page.getByTestId("update-notes").first().locator("li").allInnerTexts(), ["世界备份更快", "主题支持页面背景"]);
    // The history keeps what lies between the running and the newest version.
    assert.deepEqual(await page.locator(".update-history-version").allInnerTexts(), ["0.6.30"]);
    await page.getByTestId("marked-updates").waitFor();
    await shotAll(page, "updates-light");

    // A package that does not match its signature is never installed.
    await cloud.serve("tampered");
    await page.getByTestId("update-install").click();
    await updateMessage(page, "更新包校验失败，已阻止安装。请联系发行方重新发布更新包。").waitFor();
    assert.equal(readFileSync(path.join(installRoot, "quendari"), "utf8"), "old program");
    await shot(page, "updates-tampered");

    // A slow download is cancelled while it runs.
    await cloud.serve("slow");
    await page.getByTestId("update-install").click();
    await page.locator('[data-testid="update-status"][data-phase="downloading"]').waitFor();
    await shot(page, "updates-downloading");
    await page.getByTestId("update-cancel").click();
    await updateMessage(page, "已取消更新下载。").waitFor();

    await useTheme(page, openSection, ...DARK);
    await openSection(page, "更新", "updates");
    await page.getByRole("button", { name: "检查更新", exact: true }).click();
    await page.getByTestId("update-latest").getByText("0.7.0").waitFor();
    await shot(page, "updates-dark");

    // The real package: downloaded, verified, installed; the new program starts.
    await cloud.serve("good");
    await recordPhases(page);
    const errorsBefore = consoleErrors.length;
    await page.getByTestId("update-install").click();
    const marker = path.join(installRoot, "new-version-started");
    for (let i = 0; i < 400 && !existsSync(marker); i += 1) await new Promise((resolve) => setTimeout(resolve, 50));
    assert.ok(existsSync(marker), "the installed program did not start");
    const phases = await page.evaluate(() => window.__phases);
    for (const phase of ["downloading", "verifying", "installing"]) assert.ok(phases.includes(phase), `phases seen: ${phases}`);
    assert.ok(phases.indexOf("downloading") < phases.indexOf("installing"), `phases seen: ${phases}`);
    assert.match(readFileSync(path.join(installRoot, "quendari"), "utf8"), /new-version-started/);
    await page.goto("about:blank");
    // The old launcher went away under the page: its event stream and the
    // install's request lose their connection, and nothing else goes wrong.
    const lost = consoleErrors.splice(errorsBefore);
    for (const error of lost) assert.match(error, /net::ERR_(CONNECTION_REFUSED|EMPTY_RESPONSE|CONNECTION_RESET)/);
  } finally {
    await stopLauncher(launcher);
    cloud.stop();
  }
}

// The labels a backup job's line showed, in order, without repeats.
async function recordJobLabels(page) {
  await page.evaluate(() => {
    window.__jobLabels = [];
    const note = () => {
      const label = document.querySelector('[data-testid="backup-job-label"]')?.textContent;
      if (label && window.__jobLabels.at(-1) !== label) window.__jobLabels.push(label);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
    note();
  });
}

// NBT of a small level.dat: the root compound holding Data with a name.
function levelDat(name) {
  const text = (s) => {
    const bytes = Buffer.from(s, "utf8");
    const length = Buffer.alloc(2);
    length.writeUInt16BE(bytes.length);
    return Buffer.concat([length, bytes]);
  };
  const tag = (type, key, payload) => Buffer.concat([Buffer.from([type]), text(key), payload]);
  const int = (v) => {
    const b = Buffer.alloc(4);
    b.writeInt32BE(v);
    return b;
  };
  const long = (v) => {
    const b = Buffer.alloc(8);
    b.writeBigInt64BE(BigInt(v));
    return b;
  };
  const data = Buffer.concat([
    tag(8, "LevelName", text(name)),
    tag(4, "LastPlayed", long(1765800000000)),
    tag(1, "allowCommands", Buffer.from([0])),
    tag(3, "DataVersion", int(3465)),
    Buffer.from([0]),
  ]);
  return gzipSync(Buffer.concat([tag(10, "", Buffer.concat([tag(10, "Data", data), Buffer.from([0])]))]));
}

export async function backupFlow({ page, root, home, cloudBinary, startLauncher, stopLauncher, shot, shotAll, openSection }) {
  const cloud = await startCloud(cloudBinary, path.join(root, "cloud-backup"));
  const dataHome = path.join(root, "data-backup");
  const appData = path.join(dataHome, "app.tolvaren.launcher");
  const gameDir = path.join(appData, "instances", INSTANCE_ID);
  const world = path.join(gameDir, "saves", "海岛");
  mkdirSync(path.join(world, "region"), { recursive: true });
  writeFileSync(path.join(world, "level.dat"), levelDat("海岛生存"));
  writeFileSync(path.join(world, "region", "r.0.0.mca"), Buffer.alloc(8192, 7));
  writeFileSync(path.join(world, "session.lock"), "lock");
  stateFile(appData, [
    { id: INSTANCE_ID, name: "云端实例", version: "1.20.1", loader: "原版", game_dir: gameDir, managed: true, memory_mb: 0, last_played: null, created_at: 1765800000, auto_tolvaren_game: false },
  ]);
  const launcher = startLauncher({ XDG_DATA_HOME: dataHome, HOME: home, QUENDARI_CONNECT_TO: cloud.info.connect_to, QUENDARI_EXTRA_CA: cloud.info.ca });
  try {
    await page.goto(await launcher.address);
    await openSection(page, "备份", "backup");
    const device = page.getByTestId("backup-device");
    await device.waitFor();
    assert.equal(await device.getAttribute("data-enrolled"), "false");
    const worldRow = page.locator('[data-testid="backup-world"][data-world="海岛"]');
    await worldRow.waitFor();
    // Not enrolled: the refusal shows where the user acted.
    await worldRow.getByRole("button", { name: "备份" }).click();
    await worldRow.getByTestId("backup-action-error").getByText("本机尚未登记云备份，或设备密钥已丢失。其他电脑不能恢复此设备的存档。").waitFor();
    await shotAll(page, "backup-light");

    await page.getByRole("button", { name: "登记本机" }).click();
    await page.locator('[data-testid="backup-device"][data-enrolled="true"]').waitFor();

    await recordJobLabels(page);
    await worldRow.getByRole("button", { name: "备份" }).click();
    const job = worldRow.getByTestId("backup-job");
    await job.waitFor();
    await worldRow.locator('[data-testid="backup-job"][data-state="completed"]').waitFor({ timeout: 120000 });
    // The job went through its steps on the way, and the jobs panel keeps it.
    const labels = await page.evaluate(() => window.__jobLabels);
    assert.ok(labels.includes("逐文件压缩并加密存档") && labels.includes("上传加密存档"), `labels seen: ${labels}`);
    assert.ok(labels.indexOf("上传加密存档") < labels.length - 1, `labels seen: ${labels}`);
    await page.getByTestId("jobs-finished").getByText("已结束 1 个").waitFor();
    const snapshotRow = page.locator('[data-testid="backup-snapshot"][data-world="海岛"]');
    await snapshotRow.waitFor();
    // level.dat and the region file; the lock file is skipped.
    assert.equal(await snapshotRow.getByTestId("backup-snapshot-detail").innerText(), "云端实例 · 2 个文件 · 跳过 1 个");
    await shot(page, "backup-done");

    await snapshotRow.getByRole("button", { name: "恢复" }).click();
    const restore = page.getByTestId("backup-restore-dialog");
    await restore.waitFor();
    await shot(page, "backup-restore-dialog");
    await restore.getByRole("button", { name: "恢复" }).click();
    await snapshotRow.locator('[data-testid="backup-restore-job"][data-state="completed"]').waitFor({ timeout: 60000 });
    const restored = readdirSync(path.join(gameDir, "saves")).filter((name) => name.startsWith("云端恢复-"));
    assert.equal(restored.length, 1);
    assert.deepEqual(readFileSync(path.join(gameDir, "saves", restored[0], "level.dat")), readFileSync(path.join(world, "level.dat")));

    await openSection(page, "世界", "worlds");
    await page.locator(`.world-row[data-folder="${restored[0]}"]`).waitFor();

    await useTheme(page, openSection, ...DARK);
    await openSection(page, "备份", "backup");
    await snapshotRow.getByRole("button", { name: "删除" }).click();
    const confirm = page.getByTestId("backup-delete-dialog");
    await confirm.getByText("删除“海岛”的这份云端备份？删除后不能恢复。").waitFor();
    await shot(page, "backup-delete-dialog-dark");
    await confirm.getByRole("button", { name: "删除" }).click();
    await snapshotRow.waitFor({ state: "detached" });
    await shotAll(page, "backup-dark");
    await useTheme(page, openSection, ...LIGHT);
    await page.goto("about:blank");
  } finally {
    await stopLauncher(launcher);
    cloud.stop();
  }
}
