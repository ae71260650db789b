// Drives the real interface in headless Chromium against the real quendari
// binary on its loopback command channel. Screenshots go to QUENDARI_E2E_OUT.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";

const binary = process.env.QUENDARI_BINARY;
const uiDir = process.env.QUENDARI_UI_DIR;
const outDir = process.env.QUENDARI_E2E_OUT;
const browserPath = process.env.QUENDARI_CHROMIUM ?? "/usr/bin/chromium";
assert.ok(binary && uiDir && outDir, "QUENDARI_BINARY, QUENDARI_UI_DIR and QUENDARI_E2E_OUT must be set");
const { chromium } = createRequire(path.join(uiDir, "package.json"))("playwright-core");

const TITLE = "Quendari · 一句话，开始你的世界";
const root = mkdtempSync(path.join(tmpdir(), "quendari-e2e-"));
const dataHome = path.join(root, "data");
const home = path.join(root, "home");
mkdirSync(dataHome);
mkdirSync(home);
mkdirSync(outDir, { recursive: true });

// A catalogue saved by an earlier run, so the versions page has every group
// to show while the refresh fails offline.
const catalogue = {
  fetched: 1765900000,
  latest: "1.21.4",
  latest_snapshot: "25w03a",
  schema: 2,
  versions: [
    { group: "snapshot", id: "25w03a", release_time: "2025-01-15T12:00:00+00:00", type: "snapshot" },
    { group: "preview", id: "1.21.4-rc1", release_time: "2024-11-26T12:00:00+00:00", type: "snapshot" },
    { group: "release", id: "1.21.4", release_time: "2024-12-03T10:12:57+00:00", type: "release" },
    { group: "april", id: "24w14potato", release_time: "2024-04-01T12:00:00+00:00", type: "snapshot" },
    { group: "release", id: "1.20.1", release_time: "2023-06-12T13:25:51+00:00", type: "release" },
    { group: "release", id: "1.12.2", release_time: "2017-09-18T08:39:46+00:00", type: "release" },
    { group: "legacy", id: "b1.7.3", release_time: "2011-07-08T00:00:00+00:00", type: "old_beta" },
  ],
};
mkdirSync(path.join(dataHome, "app.tolvaren.launcher", "catalog"), { recursive: true });
writeFileSync(path.join(dataHome, "app.tolvaren.launcher", "catalog", "versions.json"), JSON.stringify(catalogue));

function startLauncher() {
  const child = spawn(binary, [], {
    env: {
      ...process.env,
      QUENDARI_CHANNEL: "http",
      XDG_DATA_HOME: dataHome,
      HOME: home,
      // Every outside host lands on a closed loopback port: the launcher is
      // offline at once, without waiting on the real network.
      QUENDARI_CONNECT_TO: "::127.0.0.1:1",
    },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const address = new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.on("line", (line) => {
      const match = /^channel: (http:\/\/127\.0\.0\.1:\d+\/\?token=[A-Za-z0-9_-]+)$/.exec(line);
      if (match) resolve(match[1]);
    });
    child.on("exit", (code) => reject(new Error(`quendari ended early with ${code}`)));
    setTimeout(() => reject(new Error("quendari printed no channel address")), 20000).unref();
  });
  return { child, address };
}

async function shot(page, name) {
  await page.screenshot({ path: path.join(outDir, `${name}.png`) });
}

async function openSection(page, label, id) {
  await page.locator(`.sidebar-link[data-section="${id}"]`).click();
  await page.locator(".page-title", { hasText: label }).first().waitFor();
  assert.equal(new URL(page.url()).hash, `#/${id}`);
}

const launcher = startLauncher();
let browser;
try {
  const address = await launcher.address;
  // A fresh profile folder per run.
  browser = await chromium.launchPersistentContext(path.join(root, "chromium"), {
    executablePath: browserPath,
    viewport: { width: 1220, height: 820 },
    headless: true,
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  const page = browser.pages()[0] ?? (await browser.newPage());
  const pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(String(error)));
  // A refusal of the core is an answer, never an error in the console.
  const consoleErrors = [];
  page.on("console", (message) => {
    if (message.type() === "error") consoleErrors.push(message.text());
  });
  page.setDefaultTimeout(20000);

  // Home: the snapshot, offline, without a stored key.
  await page.goto(address);
  assert.equal(await page.title(), TITLE);
  await page.getByTestId("home-online").waitFor();
  assert.match(await page.getByTestId("home-online").innerText(), /离线/);
  assert.match(await page.getByTestId("home-key").innerText(), /AI 服务密钥/);
  await page.getByText("还没有实例。").waitFor();
  await shot(page, "home");

  // The frame: title bar colour, close button hover, radius lost when maximised.
  const bar = await page.locator(".window-titlebar").evaluate((el) => getComputedStyle(el).backgroundColor);
  assert.equal(bar, "rgb(233, 237, 243)");
  assert.equal(await page.locator(".window-titlebar").evaluate((el) => el.getBoundingClientRect().height), 40);
  await page.locator('[data-window-action="close"]').hover();
  await page.waitForFunction(() => {
    const style = getComputedStyle(document.querySelector('[data-window-action="close"]'));
    return style.backgroundColor === "rgb(180, 60, 60)" && style.color === "rgb(255, 255, 255)";
  });
  const radius = () => page.locator(".app-shell").evaluate((el) => getComputedStyle(el).borderTopLeftRadius);
  assert.equal(await radius(), "16px");
  await page.evaluate(() => (document.documentElement.dataset.maximized = "true"));
  assert.equal(await radius(), "0px");
  await page.evaluate(() => (document.documentElement.dataset.maximized = "false"));
  await page.mouse.move(600, 400);

  // Versions: the saved catalogue at once, grouped; the network's refusal beside it.
  await openSection(page, "版本", "versions");
  await page.locator(".version-row", { hasText: "1.20.1" }).waitFor();
  await page.getByTestId("versions-error").waitFor();
  assert.match(await page.getByTestId("versions-error").innerText(), /来源：https:\/\//);
  const groupsShown = () => page.locator(".version-group").evaluateAll((els) => els.map((el) => el.dataset.group));
  assert.deepEqual(await groupsShown(), ["release", "preview", "snapshot", "april", "legacy"]);
  assert.deepEqual(await page.locator('[data-group="release"] .list-main').allInnerTexts(), ["1.21.4", "1.20.1", "1.12.2"]);
  // Versions side by side are separate, outlined cells, not one run-on entry.
  const cells = await page.locator('[data-group="release"] .version-row').evaluateAll((els) =>
    els.map((el) => {
      const box = el.getBoundingClientRect();
      return { top: box.top, left: box.left, right: box.right, outline: getComputedStyle(el).borderLeftWidth };
    }),
  );
  assert.equal(cells[0].top, cells[1].top, "the first two versions share a row");
  assert.ok(cells[1].left - cells[0].right >= 6, `versions touch: ${JSON.stringify(cells)}`);
  assert.ok(cells.every((cell) => cell.outline === "1px"), JSON.stringify(cells));
  await shot(page, "versions");
  await page.getByLabel("搜索版本号").fill("1.21.4");
  assert.deepEqual(await groupsShown(), ["release", "preview"]);
  await page.getByRole("button", { name: "预览版" }).click();
  assert.deepEqual(await groupsShown(), ["release"]);
  await page.getByLabel("搜索版本号").fill("nothing");
  await page.getByText("没有符合条件的版本。").waitFor();

  // A section that is not built yet says so.
  await openSection(page, "账号", "accounts");
  await page.getByText("「账号」功能暂未开放").waitFor();
  await shot(page, "accounts-unavailable");

  // Settings: the core's message under the field, then a good value is stored.
  await openSection(page, "设置", "settings");
  const threads = page.locator("#field-download_threads");
  await threads.waitFor();
  assert.equal(await threads.inputValue(), "16");
  await threads.fill("0");
  await page.getByRole("button", { name: "保存设置" }).click();
  await page.getByTestId("error-download_threads").waitFor();
  assert.equal(await page.getByTestId("error-download_threads").innerText(), "并行下载数应在 1–32 之间");
  await shot(page, "settings-threads-invalid");
  const statePath = path.join(dataHome, "app.tolvaren.launcher", "state.json");
  const readStored = () => JSON.parse(readFileSync(statePath, "utf8")).settings;
  assert.equal(readStored().download_threads, 16, "a refused record must not be stored");
  // A whole number too long to send is named out of range, not "not a number".
  await page.locator("#field-memory_mb").fill("99999999999");
  await page.getByRole("button", { name: "保存设置" }).click();
  await page.getByTestId("error-memory_mb").waitFor();
  assert.equal(await page.getByTestId("error-memory_mb").innerText(), "内存须为 0（自动）或 512–32768 MB。");
  await page.locator("#field-memory_mb").fill("100");
  await threads.fill("8");
  await page.getByRole("button", { name: "保存设置" }).click();
  await page.getByTestId("error-memory_mb").waitFor();
  assert.equal(await page.getByTestId("error-memory_mb").innerText(), "内存须为 0（自动）或 512–32768 MB。");
  await shot(page, "settings-invalid");
  await page.locator("#field-memory_mb").fill("4096");
  await page.getByRole("button", { name: "保存设置" }).click();
  await page.getByTestId("settings-saved").waitFor();
  assert.equal(readStored().download_threads, 8);
  assert.equal(readStored().memory_mb, 4096);
  await page.getByTestId("provider-test").click();
  await page.getByTestId("provider-test-result").waitFor();
  // Offline, the core refuses the test with its own message.
  assert.match(await page.getByTestId("provider-test-result").getAttribute("class"), /notice-error/);
  assert.match(await page.getByTestId("provider-test-result").innerText(), /离线/);
  await shot(page, "settings");

  // Jobs: no command the core offers yet starts a job, so the events are handed
  // to the page's event entry (the one the window shell calls); the cancel
  // button still calls the core's cancel_job.
  const job = { id: "4a1c6a55-4f6e-4f0e-9a55-0d1b6a1f2c3e", label: "下载游戏文件", current: 0, total: 1, done: false, error: null };
  const emit = (payload) => page.evaluate((p) => window.__quendariEvent("job-progress", p), payload);
  await emit({ ...job, steps: [{ label: "下载游戏文件", status: "running" }, { label: "安装加载器", status: "pending" }] });
  await page.getByTestId("jobs-panel").waitFor();
  await emit({ ...job, current: 42, total: 120, steps: [{ label: "下载游戏文件", status: "running" }, { label: "安装加载器", status: "pending" }] });
  await page.getByText("42 / 120").waitFor();
  assert.equal(await page.locator(".sidebar-badge").innerText(), "1");
  await shot(page, "jobs-running");
  // At the window's minimum size the open panel leaves the page its width.
  await page.setViewportSize({ width: 760, height: 620 });
  const pageWidth = await page.locator(".page-area").evaluate((el) => el.getBoundingClientRect().width);
  assert.ok(pageWidth >= 560, `page squeezed to ${pageWidth}px by the jobs panel`);
  const panel = await page.getByTestId("jobs-panel").evaluate((el) => el.getBoundingClientRect().toJSON());
  assert.ok(panel.right <= 760 && panel.width >= 280, `jobs panel at ${JSON.stringify(panel)}`);
  await shot(page, "jobs-minimum-size");
  await page.setViewportSize({ width: 1220, height: 820 });
  const cancelAnswer = page.waitForResponse((response) => response.url().includes("/invoke/cancel_job"));
  await page.getByRole("button", { name: "取消" }).click();
  const cancelled = await cancelAnswer;
  assert.equal(cancelled.status(), 200);
  assert.deepEqual(cancelled.request().postDataJSON(), { id: job.id });
  // The core accepted the cancel: no refusal shown, the button stays waiting.
  assert.equal(await page.getByTestId("jobs-panel").locator(".notice-error").count(), 0);
  await page.getByRole("button", { name: "正在取消…" }).waitFor();
  await emit({ ...job, current: 42, total: 120, done: true, error: "已取消安装", steps: [{ label: "下载游戏文件", status: "failed" }, { label: "安装加载器", status: "pending" }] });
  await page.locator(".job-failed").getByText("已取消安装").waitFor();
  assert.deepEqual(await page.locator(".job-step-status").allInnerTexts(), ["失败", "等待中"]);
  await shot(page, "jobs-done");

  assert.deepEqual(pageErrors, []);
  assert.deepEqual(consoleErrors, []);
  console.log(`ui e2e passed; screenshots in ${outDir}`);
} finally {
  await browser?.close();
  launcher.child.kill("SIGTERM");
  await new Promise((resolve) => {
    if (launcher.child.exitCode !== null) return resolve();
    launcher.child.on("exit", resolve);
    setTimeout(() => {
      launcher.child.kill("SIGKILL");
      resolve();
    }, 5000).unref();
  });
  rmSync(root, { recursive: true, force: true });
}
