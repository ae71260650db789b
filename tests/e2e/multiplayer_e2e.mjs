// The multiplayer section in headless Chromium against the real launcher,
// inside a network namespace this test makes: loopback up and one veth pair
// with an address and a default route, so the peer-to-peer report's gateway
// search multicasts into the namespace and never onto a real network.
// Loopback fakes: the relay on its real host name (TLS with the test CA,
// health address included), the companion mod's bridge, and the npm game
// server as the LAN world and as the status-ping target.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";

import { shotSizes } from "./layout_check.mjs";

const INSIDE = "QUENDARI_MP_E2E_NETNS";
const NETNS_FAILED = 97;
// The namespace's own link: a private IPv4 address and a public IPv6 one.
const VETH_IPV4 = "10.86.0.2";
const VETH_IPV6 = "2400:cb00:86::2";

if (process.env[INSIDE] !== "1") {
  const script = [
    "ip link set lo up",
    "ip link add qmp0 type veth peer name qmp1",
    `ip addr add ${VETH_IPV4}/24 dev qmp0`,
    `ip -6 addr add ${VETH_IPV6}/64 dev qmp0 nodad`,
    "ip link set qmp0 up",
    "ip link set qmp1 up",
    "ip route add default via 10.86.0.1 dev qmp0",
  ].join(" && ");
  const run = spawnSync("unshare", ["-rn", "sh", "-c", `{ ${script}; } || exit ${NETNS_FAILED}; exec "$0" "$1"`, process.execPath, fileURLToPath(import.meta.url)], {
    stdio: "inherit",
    env: { ...process.env, [INSIDE]: "1" },
  });
  if (run.error || run.status === NETNS_FAILED) {
    console.error(`multiplayer_e2e: this machine cannot make the test's network namespace (unshare -rn, loopback up, a veth pair): ${run.error?.message ?? "the set-up above failed"}`);
    process.exit(1);
  }
  process.exit(run.status ?? 1);
}

const binary = process.env.QUENDARI_BINARY;
const helper = process.env.QUENDARI_E2E_MULTIPLAYER;
const peersDir = process.env.QUENDARI_PEERS;
const uiDir = process.env.QUENDARI_UI_DIR;
const outDir = process.env.QUENDARI_E2E_OUT;
const browserPath = process.env.QUENDARI_CHROMIUM ?? "/usr/bin/chromium";
assert.ok(binary && helper && peersDir && uiDir && outDir, "QUENDARI_BINARY, QUENDARI_E2E_MULTIPLAYER, QUENDARI_PEERS, QUENDARI_UI_DIR and QUENDARI_E2E_OUT must be set");
const { chromium } = createRequire(path.join(uiDir, "package.json"))("playwright-core");

const root = mkdtempSync(path.join(tmpdir(), "quendari-mp-e2e-"));
const home = path.join(root, "home");
mkdirSync(home);
mkdirSync(outDir, { recursive: true });

const children = [];
function firstLine(child, what) {
  return new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once("line", resolve);
    child.on("exit", (code) => reject(new Error(`${what} ended early with ${code}`)));
    setTimeout(() => reject(new Error(`${what} printed nothing`)), 30000).unref();
  });
}

/** The npm game server answering the server list ping with this description. */
async function gameServer(motd, sample) {
  const child = spawn(process.execPath, [path.join(peersDir, "status_server.js"), JSON.stringify({ motd, maxPlayers: 12, version: "1.20.1", sample })], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  children.push(child);
  return JSON.parse(await firstLine(child, "status_server.js"));
}

const lanWorld = await gameServer("§6Quendari §l联机测试§r\n§7第二行说明", ["Alex", "Steve"]);
const injected = await gameServer('<img src=x onerror="window.__mpInjected=1">', []);

const fakes = spawn(helper, [path.join(root, "fixture"), String(lanWorld.port)], { stdio: ["pipe", "pipe", "inherit"] });
children.push(fakes);
const fakeLines = createInterface({ input: fakes.stdout });
const fakeInfo = await new Promise((resolve, reject) => {
  fakeLines.once("line", (line) => resolve(JSON.parse(line)));
  fakes.on("exit", (code) => reject(new Error(`e2e_multiplayer ended early with ${code}`)));
  setTimeout(() => reject(new Error("e2e_multiplayer printed nothing")), 30000).unref();
});
const bridgePort = JSON.parse(readFileSync(path.join(fakeInfo.world_game, "tolvaren-bridge.json"), "utf8")).port;

/** Scripts the fake relay and waits for its "ok"; answers what follows it. */
function scriptRelay(command) {
  return new Promise((resolve) => {
    fakeLines.once("line", (line) => {
      const ok = `ok ${command.split(" ")[0]}`;
      assert.ok(line === ok || line.startsWith(`${ok} `), line);
      resolve(line.slice(ok.length).trim());
    });
    fakes.stdin.write(`${command}\n`);
  });
}

/** Waits until the relay has received more guests' checks than `seen`. */
async function relayCheckAfter(seen) {
  for (let round = 0; round < 600; round += 1) {
    if (Number(await scriptRelay("checks")) > seen) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error("the relay never saw the join's check");
}

const WORLD_INSTANCE = "5a1e7c3b-8d2f-4e6a-9b0c-1d2e3f4a5b6c";
const SERVER_INSTANCE = "7c9d1e2f-3a4b-4c5d-8e6f-0a1b2c3d4e5f";
const instanceRecord = (id, name, loader, gameDir) => ({
  id,
  name,
  version: fakeInfo.version,
  loader,
  game_dir: gameDir,
  managed: false,
  memory_mb: 0,
  last_played: null,
  created_at: 1765800000,
  auto_tolvaren_game: false,
});

function launcherData(name) {
  const dataHome = path.join(root, name);
  const appData = path.join(dataHome, "app.tolvaren.launcher");
  mkdirSync(appData, { recursive: true });
  writeFileSync(
    path.join(appData, "state.json"),
    JSON.stringify({
      format_version: 4,
      settings: {},
      instances: [instanceRecord(WORLD_INSTANCE, "联机生存", "Fabric", fakeInfo.world_game), instanceRecord(SERVER_INSTANCE, "原版服务器", "vanilla", fakeInfo.server_game)],
      account: null,
      accounts: [],
      active_account_id: null,
    }),
  );
  return dataHome;
}

function startLauncher(dataHome, env = {}) {
  const child = spawn(binary, [], {
    env: { ...process.env, QUENDARI_CHANNEL: "http", XDG_DATA_HOME: dataHome, HOME: home, QUENDARI_CONNECT_TO: fakeInfo.connect_to, QUENDARI_EXTRA_CA: fakeInfo.ca, ...env },
    stdio: ["ignore", "pipe", "inherit"],
  });
  children.push(child);
  const address = new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).on("line", (line) => {
      const match = /^channel: (http:\/\/127\.0\.0\.1:\d+\/\?token=[A-Za-z0-9_-]+)$/.exec(line);
      if (match) resolve(match[1]);
    });
    child.on("exit", (code) => reject(new Error(`quendari ended early with ${code}`)));
    setTimeout(() => reject(new Error("quendari printed no channel address")), 30000).unref();
  });
  return { child, address };
}

async function stopLauncher(launcher) {
  if (launcher.child.exitCode !== null || launcher.child.signalCode !== null) return;
  launcher.child.kill("SIGTERM");
  await new Promise((resolve) => {
    launcher.child.on("exit", resolve);
    setTimeout(() => {
      launcher.child.kill("SIGKILL");
      resolve();
    }, 10000).unref();
  });
}

async function shot(page, name) {
  await page.waitForFunction(() => document.getAnimations().every((animation) => !(animation instanceof CSSTransition)));
  await page.screenshot({ path: path.join(outDir, `${name}.png`) });
}

async function openMultiplayer(page, address) {
  await page.goto(address);
  await page.locator('.sidebar-link[data-section="multiplayer"]').click();
  await page.locator(".page-title", { hasText: "多人联机" }).waitFor();
}

const clipboard = (page) => page.evaluate(() => navigator.clipboard.readText());
const room = (page, status) => page.getByTestId("mp-rooms").locator(`[data-testid="mp-room"][data-status="${status}"]`);

async function openHostDialog(page) {
  await page.getByTestId("mp-host-open").click();
  const dialog = page.getByTestId("mp-host-dialog");
  await dialog.waitFor();
  await dialog.getByTestId("mp-tool-status").waitFor();
  return dialog;
}

const chooseNetwork = (dialog, network) => dialog.locator(`[data-network="${network}"] input`).check();

const browser = await chromium.launch({
  executablePath: browserPath,
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
const pageErrors = [];
let failed = false;
let page = null;
try {
  const context = await browser.newContext({ viewport: { width: 1220, height: 820 } });
  page = await context.newPage();
  page.on("pageerror", (error) => pageErrors.push(String(error)));
  page.on("dialog", (dialog) => {
    pageErrors.push(`a browser dialog opened: ${dialog.message()}`);
    void dialog.dismiss();
  });

  const launcher = startLauncher(launcherData("data"));
  const address = await launcher.address;
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: new URL(address).origin });
  await openMultiplayer(page, address);
  await page.getByTestId("mp-rooms-empty").waitFor();
  assert.doesNotMatch(await page.locator('.sidebar-link[data-section="multiplayer"]').getAttribute("class"), /sidebar-link-muted/);

  // The network check: the namespace's address on the route out, the relay's health with a latency.
  await page.getByTestId("mp-network-check").click();
  const relayLine = page.getByTestId("mp-network-relay");
  await relayLine.waitFor();
  assert.equal(await relayLine.getAttribute("data-ready"), "true");
  assert.match(await relayLine.innerText(), /^可用 · 延迟 \d+ ms$/);
  assert.equal(await page.getByTestId("mp-network-local").innerText(), VETH_IPV4);
  assert.equal(await page.getByTestId("mp-network-reach").innerText(), "未知（无法从本机证明）");
  assert.equal(await page.getByTestId("mp-network-note").innerText(), "本机地址不能证明公网可达；不会修改代理或虚拟网卡。中继延迟包含 HTTPS 请求耗时。");

  // The server status of the npm server: its title without formatting codes, version and counts.
  const statusCard = page.getByTestId("mp-status");
  await statusCard.getByTestId("mp-status-address").fill(`127.0.0.1:${lanWorld.port}`);
  await statusCard.getByTestId("mp-status-query").click();
  await statusCard.getByTestId("mp-status-report").waitFor();
  assert.equal(await statusCard.getByTestId("mp-status-title").innerText(), "Quendari 联机测试");
  assert.equal(await statusCard.getByTestId("mp-status-description").innerText(), "Quendari 联机测试\n第二行说明");
  assert.ok(!(await statusCard.innerText()).includes("§"), "no formatting code is shown");
  assert.equal(await statusCard.getByTestId("mp-status-version").innerText(), lanWorld.version);
  assert.equal(await statusCard.getByTestId("mp-status-players").innerText(), "0 / 12");
  assert.equal(await statusCard.getByTestId("mp-status-sample").innerText(), "Alex、Steve");
  await shotSizes(page, "multiplayer-tools", shot);
  // A refusal stays under the field.
  await statusCard.getByTestId("mp-status-address").fill("127.0.0.1:99999");
  await statusCard.getByTestId("mp-status-query").click();
  await statusCard.getByTestId("mp-status-error").waitFor();
  assert.equal(await statusCard.getByTestId("mp-status-report").count(), 0);
  // Markup in a description is text and runs nothing.
  await statusCard.getByTestId("mp-status-address").fill(`127.0.0.1:${injected.port}`);
  await statusCard.getByTestId("mp-status-query").click();
  await statusCard.getByTestId("mp-status-report").waitFor();
  assert.equal(await statusCard.getByTestId("mp-status-title").innerText(), '<img src=x onerror="window.__mpInjected=1">');
  assert.equal(await statusCard.locator("img").count(), 0);
  await page.waitForTimeout(300);
  assert.equal(await page.evaluate(() => window.__mpInjected), undefined);
  await shot(page, "multiplayer-status-markup");

  // The host dialog, network by network.
  let dialog = await openHostDialog(page);
  assert.equal(await dialog.getByTestId("mp-bridge").innerText(), `游戏已就绪，可以开放当前世界（模组桥端口 ${bridgePort}）。`);
  // No reviewed tool release in this build: the tool is not available.
  assert.equal(await dialog.getByTestId("mp-tool-status").innerText(), "增强直连：此版本未包含可用的联机组件，不可用。");
  assert.equal(await dialog.locator('[data-network="terracotta"] input').isDisabled(), true);
  assert.equal(await dialog.getByTestId("mp-network-hint-terracotta").innerText(), "此版本不可用");
  await shotSizes(page, "multiplayer-host-relay", shot);
  await chooseNetwork(dialog, "direct");
  await dialog.getByLabel("好友连接的地址").waitFor();
  await shot(page, "multiplayer-host-direct");
  await chooseNetwork(dialog, "p2p");
  const report = dialog.getByTestId("mp-p2p-report");
  await report.getByTestId("mp-p2p-note").waitFor({ timeout: 30000 });
  assert.equal(await report.getByTestId("mp-p2p-local").innerText(), VETH_IPV4);
  assert.match(await report.getByTestId("mp-p2p-ipv6").innerText(), new RegExp(`^${VETH_IPV6}`));
  assert.equal(await report.getByTestId("mp-p2p-router").innerText(), "未发现支持 UPnP 的路由器");
  assert.equal(await report.getByTestId("mp-p2p-external").innerText(), "未知");
  assert.equal(await report.getByTestId("mp-p2p-note").innerText(), "已发现公网 IPv6，好友也需具备 IPv6。防火墙是否放行将在加入时检测。");
  await shotSizes(page, "multiplayer-host-p2p", shot);

  // A dedicated server without the EULA ticked: the core's text where the user acted.
  await dialog.getByLabel("实例").selectOption(SERVER_INSTANCE);
  await dialog.locator('[data-testid="mp-host-mode"] input[value="server"]').check();
  await dialog.getByTestId("mp-host-world").locator('option[value="Survival"]').waitFor({ state: "attached" });
  await dialog.getByTestId("mp-host-world").selectOption("Survival");
  await chooseNetwork(dialog, "relay");
  // Advice for this machine: without an AI key, the local rule fills players and memory.
  await dialog.getByTestId("mp-recommend").click();
  const reason = await dialog.getByTestId("mp-recommend-reason").innerText();
  const advised = /^本机规则：AI 建议暂不可用，已按当前可用内存和逻辑核心数保守计算。（(\d+) 人，(\d+) MB）$/.exec(reason);
  assert.ok(advised, reason);
  assert.equal(await dialog.getByLabel("最多人数").inputValue(), advised[1]);
  assert.equal(await dialog.getByLabel("服务端内存（MB，0 为自动）").inputValue(), advised[2]);
  await dialog.getByTestId("mp-host-start").click();
  assert.equal(await dialog.getByTestId("mp-start-error").innerText(), "请先阅读并同意 Minecraft EULA");
  await dialog.getByTestId("mp-start-error").scrollIntoViewIfNeeded();
  await shotSizes(page, "multiplayer-host-server", shot);
  await dialog.getByRole("button", { name: "取消" }).click();

  // Host the running world over the relay: three steps in the jobs panel, then the room and its code.
  dialog = await openHostDialog(page);
  await dialog.getByTestId("mp-host-start").click();
  const code = dialog.getByTestId("mp-room-code");
  await code.waitFor({ timeout: 60000 });
  const codeText = await code.innerText();
  assert.match(codeText, /^TV1-[A-Za-z0-9_-]+$/);
  assert.equal(await dialog.locator('[data-testid="mp-room"]').getAttribute("data-status"), "running");
  assert.equal(await dialog.getByTestId("mp-start-job").getAttribute("data-state"), "completed");
  await dialog.getByTestId("mp-room-code-copy").click();
  await dialog.getByText("已复制").waitFor();
  assert.equal(await clipboard(page), codeText);
  await shot(page, "multiplayer-host-running");
  await dialog.getByRole("button", { name: "关闭" }).last().click();
  // The start's job in the jobs panel, with its three steps.
  await page.getByTestId("jobs-finished-toggle").click();
  const startJob = page.locator(".jobs-panel .job").filter({ hasText: "联机房间已就绪" });
  assert.deepEqual(await startJob.locator(".job-step-label").allInnerTexts(), ["准备联机组件", "启动并确认本机游戏端口", "建立联机入口"]);
  assert.deepEqual(await startJob.locator(".job-step-status").allInnerTexts(), ["已完成", "已完成", "已完成"]);
  await page.getByTestId("jobs-finished-toggle").click();
  const running = room(page, "running");
  await running.waitFor();
  assert.equal(await running.getByTestId("mp-room-code").innerText(), codeText);
  assert.equal(await running.getByTestId("mp-room-status").innerText(), "运行中");
  await running.getByRole("button", { name: "停止房间" }).click();
  const stopped = room(page, "stopped");
  await stopped.waitFor();
  assert.equal(await stopped.getAttribute("data-code"), "");
  assert.equal(await stopped.getByTestId("mp-room-code").count(), 0);
  assert.equal(await stopped.getByTestId("mp-room-status").innerText(), "已停止");

  // A start the relay refuses: its text in the dialog, the room listed as a failed network set-up.
  await scriptRelay("fail-next 中继房间已满（测试）");
  dialog = await openHostDialog(page);
  await dialog.getByTestId("mp-host-start").click();
  await dialog.locator('[data-testid="mp-start-job"][data-state="failed"]').waitFor({ timeout: 60000 });
  assert.equal(await dialog.getByTestId("mp-start-job-error").innerText(), "中继房间已满（测试）");
  await shot(page, "multiplayer-host-failed");
  await dialog.getByRole("button", { name: "关闭" }).last().click();
  const broken = room(page, "network-error");
  await broken.waitFor();
  assert.equal(await broken.getByTestId("mp-room-error").innerText(), "中继房间已满（测试）");
  assert.equal(await broken.getByTestId("mp-room-status").innerText(), "网络设置失败");

  // Joining with the relay code the test made: the address to type, with its copy button.
  const join = page.getByTestId("mp-join");
  await join.getByLabel("实例").selectOption(WORLD_INSTANCE);
  await join.getByTestId("mp-join-code").fill(`  ${fakeInfo.relay_code}\n`);
  await join.getByTestId("mp-join-start").click();
  await join.getByTestId("mp-join-answer").waitFor({ timeout: 30000 });
  const joinedAddress = await join.getByTestId("mp-join-address").innerText();
  assert.match(joinedAddress, /^127\.0\.0\.1:\d+$/);
  assert.equal(await join.getByTestId("mp-join-added").getAttribute("data-added"), "true");
  assert.equal(await join.getByTestId("mp-join-note").innerText(), "保持启动器在线；在多人游戏中连接此地址。");
  await join.getByTestId("mp-join-address-copy").click();
  await join.getByText("已复制").waitFor();
  assert.equal(await clipboard(page), joinedAddress);
  const joined = page.getByTestId("mp-rooms").locator('[data-testid="mp-room"][data-status="running"]');
  await joined.waitFor();
  assert.equal(await joined.getByTestId("mp-room-address").innerText(), joinedAddress);
  await page.locator(".page-area").evaluate((area) => area.scrollTo(0, 0));
  await shotSizes(page, "multiplayer-rooms", shot);
  await joined.getByRole("button", { name: "离开房间" }).click();
  await page.getByTestId("mp-rooms").locator('[data-testid="mp-room"][data-status="running"]').waitFor({ state: "detached" });

  // Cancelled while the relay holds its answer back.
  await scriptRelay("delay-check 4000");
  const checksBefore = Number(await scriptRelay("checks"));
  await join.getByTestId("mp-join-start").click();
  // The join is under way (its check waits at the relay) before it is cancelled.
  await relayCheckAfter(checksBefore);
  await join.getByTestId("mp-join-cancel").click();
  await join.getByTestId("mp-join-error").waitFor({ timeout: 30000 });
  assert.equal(await join.getByTestId("mp-join-error").innerText(), "已取消加入房间。");
  await scriptRelay("delay-check 0");

  // A mistyped code: the core's own text under the field.
  await join.getByTestId("mp-join-code").fill(fakeInfo.relay_code.slice(0, -6));
  await join.getByTestId("mp-join-start").click();
  await join.getByTestId("mp-join-error").waitFor();
  assert.equal(await join.getByTestId("mp-join-error").innerText(), "联机码损坏");
  await shot(page, "multiplayer-join-error");
  await stopLauncher(launcher);

  // With the reviewed tool release the tests use, the tool's version and download size are shown.
  const pinned = startLauncher(launcherData("data-pinned"), { QUENDARI_TERRACOTTA_PIN: fakeInfo.tool_pin, QUENDARI_FAKE_TOOL_SCRIPT: fakeInfo.tool_script, TMPDIR: home });
  await openMultiplayer(page, await pinned.address);
  dialog = await openHostDialog(page);
  assert.equal(await dialog.getByTestId("mp-tool-status").innerText(), `增强直连组件 0.4.2 · 首次使用需下载 ${(fakeInfo.tool_archive_bytes / 1048576).toFixed(1)} MB`);
  assert.equal(await dialog.locator('[data-network="terracotta"] input').isDisabled(), false);
  await chooseNetwork(dialog, "terracotta");
  await shotSizes(page, "multiplayer-host-terracotta", shot);
  // A dedicated server cannot use it.
  await dialog.locator('[data-testid="mp-host-mode"] input[value="server"]').check();
  assert.equal(await dialog.getByTestId("mp-network-hint-terracotta").innerText(), "只支持开放世界");
  assert.equal(await dialog.locator('[data-network="relay"] input').isChecked(), true);
  await dialog.getByRole("button", { name: "取消" }).click();

  // A pasted tool room code: the join's progress texts while the tool installs and
  // connects, then cancelled during its wait for the host.
  const toolJoin = page.getByTestId("mp-join");
  await toolJoin.getByTestId("mp-join-code").fill("U/7000-0000-0000-0000");
  await toolJoin.getByTestId("mp-join-start").click();
  await toolJoin.getByTestId("mp-join-texts").getByText("正在发现房主并尝试 UDP 打洞…").waitFor({ timeout: 60000 });
  assert.deepEqual(await toolJoin.getByTestId("mp-join-texts").locator("li").allInnerTexts(), ["正在下载或复核增强直连组件…", "正在发现房主并尝试 UDP 打洞…"]);
  await shot(page, "multiplayer-join-tool");
  await toolJoin.getByTestId("mp-join-cancel").click();
  await toolJoin.getByTestId("mp-join-error").waitFor({ timeout: 30000 });
  assert.equal(await toolJoin.getByTestId("mp-join-error").innerText(), "已取消增强直连。");
  assert.equal(await toolJoin.getByTestId("mp-join-cancel").count(), 0);
  await stopLauncher(pinned);

  assert.deepEqual(pageErrors, []);
} catch (error) {
  failed = true;
  console.error(error);
  // What the page showed when it went wrong.
  if (page) await page.screenshot({ path: path.join(outDir, "multiplayer-failure.png") }).catch(() => undefined);
} finally {
  await browser.close();
  for (const child of children) if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
  rmSync(root, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
