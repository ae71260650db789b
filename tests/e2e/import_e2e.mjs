// Files dropped onto the window and instances of other launchers, in the
// browser against the real launcher. A browser cannot make a drop that
// carries paths, so the drops enter at the launcher's own entry, the headless
// channel's test route, which runs the window's drop code and sends the same
// events; the page takes them as in the window. Covers JAR cards with their
// targets (installed into the one compatible instance, an unknown JAR only
// once confirmed), refusals, an MRPACK, a complete-instance ZIP and a pack
// whose file fails its digest, installed as jobs; and the import dialog with
// an isolated and a broken version, copy and reference imports.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { createInterface } from "node:readline";
import { pathToFileURL } from "node:url";

async function startServices(binary, fixture, appData, drops) {
  const child = spawn(binary, [fixture, appData, drops], { stdio: ["pipe", "pipe", "inherit"] });
  const info = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once("line", (line) => resolve(JSON.parse(line)));
    child.on("exit", (code) => reject(new Error(`e2e_install_services ended early with ${code}`)));
    setTimeout(() => reject(new Error("e2e_install_services printed nothing")), 20000).unref();
  });
  return { child, info };
}

// Another launcher's folder under the test's HOME: a plain version, one that
// keeps its own mods (isolated) and one without its game JAR (broken).
function otherLauncher(home) {
  const root = path.join(home, ".minecraft");
  const version = (id, withJar) => {
    const folder = path.join(root, "versions", id);
    mkdirSync(folder, { recursive: true });
    writeFileSync(path.join(folder, `${id}.json`), JSON.stringify({ id, mainClass: "net.minecraft.client.main.Main", libraries: [] }));
    if (withJar) writeFileSync(path.join(folder, `${id}.jar`), `jar of ${id}`);
  };
  version("1.20.1", true);
  version("隔离版本", true);
  mkdirSync(path.join(root, "versions", "隔离版本", "mods"), { recursive: true });
  version("坏版本", false);
}

async function call(address, command, args) {
  const url = new URL(address);
  const response = await fetch(`${url.origin}/invoke/${command}`, {
    method: "POST",
    headers: { Authorization: `Bearer ${url.searchParams.get("token")}`, "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  const body = await response.json();
  assert.equal(response.status, 200, `${command}: ${JSON.stringify(body)}`);
  return body;
}

// Drops the files at the launcher's entry, as the window's drop handler would.
async function drop(address, paths) {
  const url = new URL(address);
  const response = await fetch(`${url.origin}/test/drop`, {
    method: "POST",
    headers: { Authorization: `Bearer ${url.searchParams.get("token")}`, "Content-Type": "text/uri-list" },
    body: paths.map((file) => pathToFileURL(file).href).join("\r\n") + "\r\n",
  });
  assert.ok(response.ok, `drop answered ${response.status}`);
}

/**
 * `tools`: { root, servicesBinary, startLauncher, stopLauncher, shot, openSection }.
 * Leaves the page on about:blank and ends what it started.
 */
export async function importFlow(page, tools) {
  const { root, servicesBinary, startLauncher, stopLauncher, shot, openSection } = tools;
  const data = path.join(root, "data-import");
  const appData = path.join(data, "app.tolvaren.launcher");
  const home = path.join(root, "home-import");
  const drops = path.join(root, "drops");
  mkdirSync(appData, { recursive: true });
  mkdirSync(home, { recursive: true });
  otherLauncher(home);
  const services = await startServices(servicesBinary, path.join(root, "fixture-import"), appData, drops);
  const { info } = services;
  const launcher = startLauncher({ XDG_DATA_HOME: data, HOME: home, QUENDARI_CONNECT_TO: info.connect_to, QUENDARI_EXTRA_CA: info.ca });
  const file = (name) => path.join(drops, name);
  const layer = page.getByTestId("drop-layer");
  const card = (name) => layer.locator(`[data-testid="drop-card"][data-name="${name}"]`);
  const instanceCard = (name) => page.locator(`.instance-card[data-name="${name}"]`);
  const jobs = page.getByTestId("jobs-panel");
  try {
    const address = await launcher.address;
    await page.goto(address);
    await openSection(page, "实例", "instances");
    await page.getByTestId("drop-hint").waitFor();

    // A Fabric instance to install mods into, made through the core.
    const fabricJob = await call(address, "install_instance", { name: "Fabric 实例", version: "1.20.1", loader: "fabric" });
    assert.equal(typeof fabricJob, "string");
    await instanceCard("Fabric 实例").waitFor({ timeout: 120000 });

    // An MRPACK: its card, then the job with its six steps, then its instance.
    await drop(address, [file("探索整合包.mrpack")]);
    const mrpack = card("探索整合包.mrpack");
    await mrpack.locator(".badge", { hasText: "MRPACK 整合包" }).waitFor();
    await mrpack.getByText("Minecraft 1.20.1 · 原版 · 1 个客户端文件").waitFor();
    await shot(page, "drop-pack-card");
    await mrpack.getByTestId("drop-install-pack").click();
    // The pack's file is held back a few seconds: the job is still running here.
    await jobs.locator(".job-running .job-step-running .job-step-label", { hasText: "下载整合包文件" }).first().waitFor();
    await shot(page, "drop-pack-installing");
    await jobs.getByText("整合包「探索整合包」已安装").first().waitFor({ timeout: 120000 });
    await instanceCard("探索整合包").waitFor();
    await mrpack.getByTestId("drop-done").waitFor();
    await page.getByTestId("drop-close").click();
    await layer.waitFor({ state: "detached" });

    // A Fabric JAR: one compatible instance, one without a loader.
    await drop(address, [file("sodium-fabric.jar")]);
    const fabric = card("sodium-fabric.jar");
    await fabric.getByText("检测到 fabric 模组").waitFor();
    const targets = fabric.getByTestId("drop-targets").locator("li");
    assert.equal(await targets.count(), 2);
    await targets.filter({ hasText: "Fabric 实例" }).getByText("兼容").waitFor();
    await targets.filter({ hasText: "探索整合包" }).getByText("此实例没有模组加载器").waitFor();
    await fabric.getByTestId("drop-select").check();
    const targetSelect = layer.getByTestId("drop-target");
    assert.equal(await targetSelect.locator("option").count(), 2); // the prompt and the one compatible instance
    const chooseFabric = async () =>
      targetSelect.selectOption(await targetSelect.locator("option", { hasText: "Fabric 实例" }).getAttribute("value"));
    await chooseFabric();
    await shot(page, "drop-jar-target");
    await layer.getByTestId("drop-install-jars").click();
    await fabric.getByTestId("drop-done").filter({ hasText: "已安装 1 个模组到「Fabric 实例」" }).waitFor();

    // An unknown JAR waits for the confirmation.
    await drop(address, [file("mystery.jar")]);
    const mystery = card("mystery.jar");
    await mystery.locator(".badge", { hasText: "未识别加载器" }).waitFor();
    await mystery.getByTestId("drop-select").check();
    await chooseFabric();
    assert.equal(await layer.getByTestId("drop-install-jars").isDisabled(), true);
    await layer.getByTestId("drop-allow-unknown").check();
    await layer.getByTestId("drop-install-jars").click();
    await mystery.getByTestId("drop-done").waitFor();
    await page.getByTestId("drop-close").click();

    // Both files are in the instance and on its mods list.
    const instances = await call(address, "instance_list", {});
    const fabricInstance = (instances.instances ?? instances).find((item) => item.name === "Fabric 实例");
    for (const name of ["sodium-fabric.jar", "mystery.jar"]) assert.ok(existsSync(path.join(fabricInstance.game_dir, "mods", name)), name);
    await instanceCard("Fabric 实例").getByTestId("instance-open").click();
    await page.getByTestId("instance-page").waitFor();
    await page.getByRole("tab", { name: "内容" }).click();
    await page.locator('.content-row[data-name="sodium-fabric.jar"]').waitFor();
    await page.getByRole("button", { name: "全部实例" }).click();
    await page.getByTestId("instance-grid").waitFor();

    // Too many files at once; a folder and a README are refused on their cards.
    await drop(address, Array.from({ length: 31 }, (_, index) => file(`extra-${index}.jar`)));
    await page.getByTestId("drop-notice").filter({ hasText: "一次最多拖入 30 个文件。" }).waitFor();
    await drop(address, [file("a-folder"), file("README.md")]);
    await card("a-folder").getByTestId("drop-refusal").filter({ hasText: "请选择不超过 4 GB 的普通文件，不支持链接。" }).waitFor();
    await card("README.md")
      .getByTestId("drop-refusal")
      .filter({ hasText: "支持拖入 JAR 模组、MRPACK、完整整合包 ZIP，以及整合包链接文件。" })
      .waitFor();
    await shot(page, "drop-refusals");
    await page.getByTestId("drop-close").click();

    // A ZIP of a complete game folder becomes an instance named after the file.
    await drop(address, [file("完整实例.zip")]);
    await card("完整实例.zip").getByTestId("drop-install-pack").click();
    await jobs.getByText("整合包「完整实例」已安装").first().waitFor({ timeout: 120000 });
    await instanceCard("完整实例").waitFor();
    await page.getByTestId("drop-close").click();

    // A pack whose file fails its digest: the job ends unfinished with the core's error.
    await drop(address, [file("坏的整合包.mrpack")]);
    await card("坏的整合包.mrpack").getByTestId("drop-install-pack").click();
    await card("坏的整合包.mrpack")
      .getByTestId("drop-failed")
      .filter({ hasText: "mods/changed.jar：整合包文件校验失败，未安装" })
      .waitFor({ timeout: 120000 });
    await jobs.getByText("整合包安装未完成").first().waitFor();
    assert.equal(await instanceCard("坏的整合包").count(), 0);
    await page.getByTestId("drop-close").click();

    // Other launchers: the usual places are scanned when the dialog opens.
    await page.getByTestId("external-import-open").click();
    const dialog = page.getByTestId("external-import");
    await dialog.getByTestId("external-notice").waitFor();
    const candidate = (name) => dialog.locator(`[data-testid="external-candidate"][data-name="${name}"]`);
    await candidate("1.20.1").waitFor();
    await candidate("隔离版本").getByText("版本隔离").waitFor();
    await candidate("坏版本").getByTestId("external-reason").waitFor();
    assert.equal(await candidate("坏版本").locator("input").isDisabled(), true);
    await candidate("隔离版本").locator("input").check();
    assert.equal(await dialog.getByTestId("external-reference").isDisabled(), true);
    await shot(page, "import-dialog");
    await candidate("隔离版本").locator("input").uncheck();
    await candidate("1.20.1").locator("input").check();
    await dialog.getByTestId("external-import-submit").click();
    await jobs.getByText("已导入 1 个实例，来源文件保留。").first().waitFor({ timeout: 60000 });
    await page.locator('.instance-card[data-name="1.20.1"]').first().waitFor();

    const reference = async () => {
      await page.getByTestId("external-import-open").click();
      await candidate("1.20.1").locator("input").check();
      await dialog.getByTestId("external-reference").check();
      await dialog.getByTestId("external-import-submit").click();
    };
    await reference();
    await page.waitForFunction(() => document.querySelectorAll('.instance-card[data-name="1.20.1"]').length === 2, null, { timeout: 60000 });
    // The same reference again: the core refuses it, and the job says why.
    await reference();
    await jobs.getByText("其他启动器实例导入未完成").first().waitFor({ timeout: 60000 });
    await page.getByTestId("jobs-finished-toggle").click();
    await jobs.getByText("这个来源版本已在实例列表中。", { exact: false }).first().waitFor();
    await shot(page, "import-refused");
  } finally {
    await page.goto("about:blank");
    await stopLauncher(launcher);
    services.child.stdin.end();
  }
}
