// Drives the real interface in headless Chromium against the real quendari
// binary on its loopback command channel. Screenshots go to QUENDARI_E2E_OUT.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";

import { worldsFlow } from "./worlds_e2e.mjs";
import { instancesFlow } from "./instances_e2e.mjs";
import { importFlow } from "./import_e2e.mjs";
import { shotSizes } from "./layout_check.mjs";
import { schematicsFlow } from "./schematics_e2e.mjs";
import { backupFlow, themesFlow, updatesFlow } from "./cloud_e2e.mjs";
import { assistantFlow } from "./assistant_e2e.mjs";

const binary = process.env.QUENDARI_BINARY;
const uiDir = process.env.QUENDARI_UI_DIR;
const outDir = process.env.QUENDARI_E2E_OUT;
const servicesBinary = process.env.QUENDARI_E2E_SERVICES;
const worldsBinary = process.env.QUENDARI_E2E_WORLDS;
const schematicsBinary = process.env.QUENDARI_E2E_SCHEMATICS;
const installServicesBinary = process.env.QUENDARI_E2E_INSTALL_SERVICES;
const cloudBinary = process.env.QUENDARI_E2E_CLOUD;
const assistantBinary = process.env.QUENDARI_E2E_ASSISTANT;
const peersDir = process.env.QUENDARI_PEERS;
const browserPath = process.env.QUENDARI_CHROMIUM ?? "/usr/bin/chromium";
assert.ok(
  binary && servicesBinary && installServicesBinary && worldsBinary && schematicsBinary && cloudBinary && assistantBinary && peersDir && uiDir && outDir,
  "QUENDARI_BINARY, QUENDARI_E2E_SERVICES, QUENDARI_E2E_INSTALL_SERVICES, QUENDARI_E2E_WORLDS, QUENDARI_E2E_SCHEMATICS, QUENDARI_E2E_CLOUD, QUENDARI_E2E_ASSISTANT, QUENDARI_PEERS, QUENDARI_UI_DIR and QUENDARI_E2E_OUT must be set",
);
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

function startLauncher(env) {
  const child = spawn(binary, [], {
    env: { ...process.env, QUENDARI_CHANNEL: "http", ...env },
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

const BROWSER_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  // WebGL of the schematic previews through SwiftShader, also once Chromium stops falling back by itself.
  "--enable-unsafe-swiftshader",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// Another browser beside the main one, with switches of its own (a machine without WebGL).
const openBrowser = (extraArgs) => chromium.launch({ executablePath: browserPath, headless: true, args: [...BROWSER_ARGS, ...extraArgs] });

async function shot(page, name) {
  // A bar still growing would be caught half-way.
  await page.waitForFunction(() => document.getAnimations().every((animation) => !(animation instanceof CSSTransition)));
  await page.screenshot({ path: path.join(outDir, `${name}.png`) });
}

// Every page is looked at in the three window sizes.
const shotAll = (page, name) => shotSizes(page, name, shot);

async function openSection(page, label, id) {
  await page.locator(`.sidebar-link[data-section="${id}"]`).click();
  await page.locator(".page-title", { hasText: label }).first().waitFor();
  assert.equal(new URL(page.url()).hash, `#/${id}`);
}

async function stopLauncher(launcher) {
  if (launcher.child.exitCode !== null || launcher.child.signalCode !== null) return;
  launcher.child.kill("SIGTERM");
  await new Promise((resolve) => {
    launcher.child.on("exit", resolve);
    setTimeout(() => {
      launcher.child.kill("SIGKILL");
      resolve();
    }, 5000).unref();
  });
}

// Every secret the fakes hand out or the user types: none may appear in the
// page, its storage or the console.
const PASSWORD = "pw-E2e-Secret!71";
const SECRETS = [PASSWORD, "ygg-access-e2e", "ygg-refreshed-e2e", "ygg-client-e2e", "dc-e2e-secret", "ms-access-e2e", "ms-refresh-e2e", "xbl-token-e2e", "xsts-token-e2e", "mc-token-e2e"];
// The AI service's key as the user types it into the settings.
const AI_KEY = "sk-e2e-ai-7f3c9a1d5b";
SECRETS.push(AI_KEY);
const CLIENT_ID = "3f2a8c1e-5b7d-4e9a-9c0b-1d2e3f4a5b6c";
const INSTANCE_ID = "6d0c7c52-0f4e-4d8e-9b1a-2f6f3c9e8a10";

// The loopback services (sign-in, skin agent, Modrinth) and the files a user
// would have: a skin image and an instance with mod jars the update check saw.
async function startServices(appData) {
  const fixture = path.join(root, "fixture");
  const child = spawn(servicesBinary, [fixture, appData, INSTANCE_ID], { stdio: ["pipe", "pipe", "inherit"] });
  const info = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once("line", (line) => resolve(JSON.parse(line)));
    child.on("exit", (code) => reject(new Error(`e2e_services ended early with ${code}`)));
    setTimeout(() => reject(new Error("e2e_services printed nothing")), 20000).unref();
  });
  return { child, info };
}

async function assertNoSecrets(page, where) {
  const seen = await page.evaluate(() => ({
    html: document.documentElement.outerHTML,
    inputs: [...document.querySelectorAll("input")].map((input) => input.value).join("\n"),
    local: JSON.stringify({ ...localStorage }),
    session: JSON.stringify({ ...sessionStorage }),
  }));
  for (const secret of SECRETS)
    for (const [place, text] of Object.entries(seen)) assert.ok(!text.includes(secret), `${where}: ${place} holds ${secret}`);
}

const rgbAt = (page, selector, x, y) =>
  page.locator(selector).evaluate((canvas, [px, py]) => [...canvas.getContext("2d").getImageData(px, py, 1, 1).data], [x, y]);

async function accountsAndContent(page) {
  const data2 = path.join(root, "data2");
  const appData = path.join(data2, "app.tolvaren.launcher");
  mkdirSync(appData, { recursive: true });
  services = await startServices(appData);
  const { info } = services;
  const statePath = path.join(appData, "state.json");
  writeFileSync(
    statePath,
    JSON.stringify({
      format_version: 4,
      settings: { microsoft_client_id: CLIENT_ID },
      instances: [
        {
          id: INSTANCE_ID,
          name: "生存整合",
          version: info.instance.version,
          loader: "Fabric",
          game_dir: info.game_dir,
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
  const stored = () => JSON.parse(readFileSync(statePath, "utf8"));
  launchers.push(startLauncher({ XDG_DATA_HOME: data2, HOME: home, QUENDARI_CONNECT_TO: info.connect_to, QUENDARI_EXTRA_CA: info.ca }));
  await page.goto(await launchers[1].address);
  // The channel's own token is a secret of the page too.
  SECRETS.push(new URL(page.url()).searchParams.get("token"));

  // What the window shell would do: the file chooser picks the skin, the
  // system browser would open the Microsoft page.
  const opened = [];
  await page.route(/\/invoke\/open_login_page$/, (route) => {
    opened.push(route.request().url());
    return route.fulfill({ status: 200, contentType: "application/json", body: '{"ok":null}' });
  });
  await page.route(/\/invoke\/plugin%3Adialog%7Copen$/, (route) =>
    route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: info.skin }) }),
  );

  // Offline accounts: the core's refusal under the name, then two players.
  await openSection(page, "账号", "accounts");
  await page.getByText("还没有账号").waitFor();
  const nameInput = page.locator("#field-offline-name");
  await nameInput.fill("ab");
  await page.getByRole("button", { name: "添加", exact: true }).click();
  await page.getByTestId("error-offline-name").waitFor();
  assert.equal(await page.getByTestId("error-offline-name").innerText(), "玩家名须为 3–16 位英文字母、数字或下划线。");
  await shot(page, "accounts-name-invalid");
  const row = (name) => page.locator(`.account-row[data-account="${name}"]`);
  for (const name of ["Steve", "Alex"]) {
    await nameInput.fill(name);
    await page.getByRole("button", { name: "添加", exact: true }).click();
    await row(name).locator(".badge", { hasText: "当前使用" }).waitFor();
  }
  await nameInput.fill("steve");
  await page.getByRole("button", { name: "添加", exact: true }).click();
  await page.getByTestId("error-offline-name").getByText("这个离线玩家名已经添加，请直接切换使用。").waitFor();
  await nameInput.fill("");
  const idOf = (name) => stored().accounts.find((account) => account.name === name).id;
  assert.equal(stored().active_account_id, idOf("Alex"));
  await row("Steve").getByRole("button", { name: "使用" }).click();
  await row("Steve").locator(".badge", { hasText: "当前使用" }).waitFor();
  assert.equal(await row("Alex").locator(".badge").count(), 0);
  assert.equal(stored().active_account_id, idOf("Steve"));
  assert.equal(stored().settings.player_name, "Steve");

  // Microsoft: the device code shown, the page opened, polled until the account is active.
  await page.getByTestId("microsoft-login-open").click();
  await page.getByTestId("login-code").waitFor();
  assert.equal(await page.getByTestId("login-code").innerText(), "QX7T-M2KD");
  assert.match(await page.getByTestId("login-expiry").innerText(), /剩余 1[45]:\d\d/);
  await page.getByTestId("open-login-page").click();
  await page.getByText("已在浏览器中打开验证页面。").waitFor();
  assert.equal(opened.length, 1);
  await shot(page, "microsoft-login");
  // Signed in, the dialog closes; a refusal of the core stays in it and is the failure.
  await page.waitForFunction(() => !document.querySelector('[data-testid="microsoft-login"]') || document.querySelector('[data-testid="login-error"]'));
  assert.equal(await page.getByTestId("login-error").count(), 0, await page.getByTestId("login-error").allInnerTexts().then(String));
  await page.getByTestId("microsoft-login").waitFor({ state: "detached" });
  await row("Notch").locator(".badge", { hasText: "当前使用" }).waitFor();
  assert.equal(await row("Notch").getAttribute("data-kind"), "microsoft");
  assert.equal(stored().active_account_id, "legacy-microsoft");
  await assertNoSecrets(page, "after the Microsoft sign-in");

  // An authentication server with two characters: the choice is the user's.
  await page.getByTestId("external-login-open").click();
  await page.locator("#field-ext-server").fill(info.auth_server);
  await page.locator("#field-ext-username").fill("player@example.test");
  await page.locator("#field-ext-password").fill(PASSWORD);
  await shot(page, "external-login");
  await page.getByRole("button", { name: "登录", exact: true }).click();
  await page.locator('[data-testid="external-profiles"], [data-testid="external-error"]').waitFor();
  assert.equal(await page.getByTestId("external-error").count(), 0, await page.getByTestId("external-error").allInnerTexts().then(String));
  assert.deepEqual(await page.getByTestId("external-profiles").locator(".list-main").allInnerTexts(), ["Alice", "Bob_2"]);
  assert.equal(await page.getByRole("button", { name: "使用这个角色" }).isDisabled(), true);
  await assertNoSecrets(page, "with the characters offered");
  await page.getByRole("radio", { name: /Bob_2/ }).check();
  await shot(page, "external-profiles");
  await page.getByRole("button", { name: "使用这个角色" }).click();
  await page.getByTestId("external-login").waitFor({ state: "detached" });
  await row("Bob_2").locator(".badge", { hasText: "当前使用" }).waitFor();
  assert.match(await row("Bob_2").innerText(), /外置登录 · 像素皮肤站 · player@example\.test/);
  const bob = stored().accounts.find((account) => account.name === "Bob_2");
  assert.equal(bob.kind, "yggdrasil");
  assert.equal(bob.uuid, "66666666777788889999aaaaaaaaaaaa");
  assert.equal(stored().active_account_id, bob.id);
  await row("Steve").getByRole("button", { name: "使用" }).click();
  await row("Steve").locator(".badge", { hasText: "当前使用" }).waitFor();
  await row("Alex").getByRole("button", { name: "删除" }).click();
  await row("Alex").waitFor({ state: "detached" });
  assert.deepEqual(stored().accounts.map((account) => account.name), ["Steve", "Notch", "Bob_2"]);
  await shotAll(page, "accounts");
  await assertNoSecrets(page, "after the external sign-in");

  // Skins: a PNG into the library, worn by Steve, drawn front and back.
  await page.getByRole("tab", { name: "皮肤" }).click();
  await page.getByText("皮肤库还是空的").waitFor();
  // Before any skin, the model stands in grey rather than an empty box.
  const model = page.getByTestId("skin-3d");
  await page.locator('[data-testid="skin-3d"][data-drawn="grey"]').waitFor();
  assert.deepEqual(await rgbAt(page, '[data-testid="skin-3d"]', 100, 60).then((rgb) => rgb[3] > 0), true, "the grey head is drawn");
  await shotAll(page, "skins-empty");
  await page.getByTestId("library-import").click();
  const card = page.locator('[data-testid="library-skin"][data-skin="夏日皮肤"]');
  await card.waitFor();
  await card.locator("canvas[data-drawn]").waitFor();
  await card.getByRole("button", { name: "应用" }).click();
  await page.getByText("Steve 已换上「夏日皮肤」。").waitFor();
  await card.getByText("使用者：Steve").waitFor();
  const preview = '[data-testid="skin-preview"] canvas.skin-canvas';
  await page.locator(`${preview}[data-drawn]`).waitFor();
  const library = JSON.parse(readFileSync(path.join(appData, "skins", "library.json"), "utf8"));
  assert.equal(library.assignments[idOf("Steve")], library.skins[0].id);
  // Six screen pixels per skin pixel; the back view starts 24 skin pixels in.
  const at = (x, y) => rgbAt(page, preview, x * 6 + 3, y * 6 + 3);
  assert.deepEqual(await at(5, 1), [224, 172, 105, 255], "face");
  assert.deepEqual(await at(5, 4), [255, 255, 255, 255], "eye");
  assert.deepEqual(await at(6, 10), [46, 134, 222, 255], "shirt");
  assert.deepEqual(await at(5, 25), [30, 58, 138, 255], "trousers");
  assert.deepEqual(await at(29, 1), [107, 66, 38, 255], "back of the head");
  assert.deepEqual(await at(0, 0), [0, 0, 0, 0], "nothing beside the head");
  // The model wears the skin and turns when dragged.
  await page.locator('[data-testid="skin-3d"][data-drawn="skin"]').waitFor();
  const picture = () => model.evaluate((canvas) => canvas.toDataURL());
  const before = await picture();
  const box = await model.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 90, box.y + box.height / 2, { steps: 5 });
  await page.mouse.up();
  assert.notEqual(await model.getAttribute("data-yaw"), "-0.55");
  assert.notEqual(await picture(), before, "the model turned");
  await shotAll(page, "skins");

  // Mods: icons from the jar and from the catalogue, an update replaces the jar.
  await openSection(page, "内容", "content");
  const mod = (file) => page.locator(`.mod-row[data-file="${file}"]`);
  await mod("sodium-0.5.3.jar").waitFor();
  assert.deepEqual(await page.locator(".mod-row .list-main").allInnerTexts(), ["Lithium", "Sodium", "Zoomify"]);
  await mod("sodium-0.5.3.jar").locator("img.mod-icon").waitFor();
  await mod("lithium-0.11.2.jar").locator("img.mod-icon").waitFor();
  // The jar's own icon and the catalogue's, byte for byte as the fakes hold them.
  await page.waitForFunction(
    (src) => document.querySelector('.mod-row[data-file="lithium-0.11.2.jar"] img')?.getAttribute("src") === src,
    `data:image/png;base64,${info.instance.remote_icon}`,
  );
  assert.equal(await mod("sodium-0.5.3.jar").locator("img").getAttribute("src"), `data:image/png;base64,${info.instance.jar_icon}`);
  assert.equal(await mod("zoomify-2.11.jar.disabled").locator("img").count(), 0);
  assert.match(await mod("zoomify-2.11.jar.disabled").innerText(), /已禁用/);
  assert.match(await mod("sodium-0.5.3.jar").getByTestId("update-badge").innerText(), /Sodium 0\.5\.8/);
  assert.equal(await page.getByTestId("update-badge").count(), 1);
  await shotAll(page, "mods");
  await mod("sodium-0.5.3.jar").getByRole("button", { name: "更新" }).click();
  await page.getByTestId("mods-updated").waitFor();
  await mod("sodium-0.5.8.jar").waitFor();
  await mod("sodium-0.5.8.jar").locator("img.mod-icon").waitFor();
  assert.equal(await mod("sodium-0.5.3.jar").count(), 0);
  const mods = path.join(info.game_dir, "mods");
  assert.deepEqual(readdirSync(mods).sort(), ["lithium-0.11.2.jar", "sodium-0.5.8.jar", "zoomify-2.11.jar.disabled"]);
  assert.equal(createHash("sha1").update(readFileSync(path.join(mods, "sodium-0.5.8.jar"))).digest("hex"), info.instance.new_jar_sha1);
  assert.ok(!existsSync(path.join(mods, "sodium-0.5.3.jar")));
  await shotAll(page, "mods-updated");
  await catalogueFlows(page, info);
  await assertNoSecrets(page, "at the end");
}

// The service addresses wait in the folded advanced part of the settings.
async function openAdvanced(page) {
  const advanced = page.getByTestId("settings-advanced");
  if ((await advanced.getAttribute("open")) === null) await advanced.locator("summary").click();
  await page.locator("#field-provider_url").waitFor();
}

// The AI service as a user sets it up: its address and key in the settings.
async function useAiService(page, aiUrl) {
  await openSection(page, "设置", "settings");
  await openAdvanced(page);
  await page.locator("#field-provider_url").fill(aiUrl);
  await page.locator("#field-key").fill(AI_KEY);
  await page.getByRole("button", { name: "保存设置" }).click();
  await page.getByTestId("settings-saved").waitFor();
}

// Recommendations: without an AI service the core's text; with the test's
// service its one fitting pick, with the reason, installed in one click.
async function recommendations(page, info) {
  const mods = path.join(info.game_dir, "mods");
  // Without an AI service the button says why and leads to the settings, asking nothing.
  const asked = [];
  const onAsk = (request) => request.url().endsWith("/invoke/mod_catalog_recommend") && asked.push(request);
  page.on("request", onAsk);
  await page.getByTestId("recommend-open").click();
  await page.getByTestId("ai-setup").waitFor();
  assert.equal(await page.getByTestId("recommend").count(), 0);
  await shot(page, "recommend-unavailable");
  await page.getByTestId("ai-setup-go").click();
  await page.locator(".page-title", { hasText: "设置" }).waitFor();
  assert.equal(new URL(page.url()).hash, "#/settings");
  page.off("request", onAsk);
  assert.equal(asked.length, 0, "the core was asked without a service");

  await useAiService(page, info.ai_url);
  await openSection(page, "内容", "content");
  await page.getByRole("tab", { name: "下载内容" }).click();
  await page.getByTestId("recommend-open").click();
  const panel = page.getByTestId("recommend");
  await panel.locator('[data-testid="recommend-hits"], [data-testid="recommend-error"]').waitFor({ timeout: 90000 });
  assert.equal(await panel.getByTestId("recommend-error").count(), 0, await panel.innerText());
  assert.equal(await panel.getByTestId("recommend-summary").innerText(), "已有性能模组，补充一个画面模组即可。");
  // The pick without a version for 1.20.1 and the one that was no candidate are left out by the core.
  assert.deepEqual(await panel.locator(".catalog-title").allInnerTexts(), ["Clear Skies"]);
  const pick = panel.locator('.catalog-hit[data-project="cLrSk1es"]');
  assert.equal(await pick.getByTestId("recommend-reason").innerText(), "推荐理由：晴朗天空，改善远景雾气，与现有性能模组不冲突。");
  await pick.locator("img.mod-icon").waitFor();
  await assertNoSecrets(page, "with the recommendations");
  await shot(page, "recommend");

  await pick.getByRole("button", { name: "安装" }).click();
  await pick.locator('[data-testid="install-done"], [data-testid="install-error"]').waitFor({ timeout: 60000 });
  assert.equal(await pick.getByTestId("install-error").count(), 0, await pick.innerText());
  await pick.getByTestId("installed-mark").waitFor();
  assert.ok(existsSync(path.join(mods, "clear-skies-1.3.0.jar")), readdirSync(mods).join(","));
  await shot(page, "recommend-installed");
}

// The catalogue of the content page against the fake Modrinth: filters and
// pages as sent, an install that brings its dependency, a refused conflict,
// the quick install and the background check's event.
async function catalogueFlows(page, info) {
  const mods = path.join(info.game_dir, "mods");
  const filters = [];
  const onRequest = (request) => {
    if (request.url().endsWith("/invoke/mod_catalog_search")) filters.push(request.postDataJSON().filter);
  };
  page.on("request", onRequest);
  const hit = (project) => page.locator(`.catalog-hit[data-project="${project}"]`);
  await page.getByRole("tab", { name: "下载内容" }).click();
  await hit("mOgUt4GM").waitFor();
  // The project without a version for 1.20.1 is left out by the core.
  assert.deepEqual(await page.locator(".catalog-title").allInnerTexts(), ["Mod Menu", "Fabric API", "Swift Render", "Mouse Tweaks", "Clear Skies"]);
  assert.deepEqual(filters.at(-1), { kind: "mods", instance_id: INSTANCE_ID, query: "", category: "", sort: "relevance", offset: 0 });
  await page.getByTestId("catalog-hidden").waitFor();
  assert.match(await hit("P7dR8mSH").innerText(), /modmuss50 · 9630 万 次下载/);
  assert.equal(await page.getByTestId("installed-mark").count(), 0);
  await hit("mOgUt4GM").locator("img.mod-icon").waitFor();
  assert.match(await hit("mOgUt4GM").locator("img").getAttribute("src"), /^data:image\/png;base64,[A-Za-z0-9+/]+=*$/);
  assert.equal(await hit("sWfTr3nd").locator("img").count(), 0);
  assert.equal(await page.getByTestId("catalog-page").innerText(), "第 1 页，共 3 页");
  await shotAll(page, "catalog");

  // Pages, words, category and order as the core receives them.
  const search = async (action, expected) => {
    const answered = page.waitForResponse((response) => response.url().endsWith("/invoke/mod_catalog_search"));
    await action();
    await answered;
    assert.deepEqual(filters.at(-1), { kind: "mods", instance_id: INSTANCE_ID, ...expected });
  };
  await search(() => page.getByRole("button", { name: "下一页" }).click(), { query: "", category: "", sort: "relevance", offset: 16 });
  await page.getByTestId("catalog-page").getByText("第 2 页，共 3 页").waitFor();
  // Words are searched as they are typed, once the typing pauses.
  await search(() => page.getByLabel("搜索词").pressSequentially("menu", { delay: 40 }), { query: "menu", category: "", sort: "relevance", offset: 0 });
  assert.equal(filters.filter((filter) => filter.query.startsWith("me")).length, 1, `one search for the pause, not one per key: ${JSON.stringify(filters)}`);
  await page.getByTestId("catalog-page").getByText("第 1 页，共 3 页").waitFor();
  await search(() => page.getByLabel("分类").selectOption("utility"), { query: "menu", category: "utility", sort: "relevance", offset: 0 });
  await search(() => page.getByLabel("排序").selectOption("downloads"), { query: "menu", category: "utility", sort: "downloads", offset: 0 });
  await hit("mOgUt4GM").waitFor();

  // Shader packs: the instance has no shader loader, the core says so.
  await page.getByRole("button", { name: "光影包" }).click();
  await page.getByTestId("catalog-notice").waitFor();
  assert.equal(await page.getByTestId("catalog-notice").innerText(), "未检测到已启用的 Iris 或 OptiFine。请先安装适合这个实例的光影加载组件。");
  assert.equal(filters.at(-1).kind, "shaders");
  assert.equal(filters.at(-1).category, "", "a mod category is not sent for shader packs");
  await shotAll(page, "catalog-shaders");
  await page.getByRole("button", { name: "模组", exact: true }).click();
  await hit("mOgUt4GM").waitFor();

  // Mod Menu needs Fabric API: one job installs both, and both are marked.
  await hit("mOgUt4GM").getByRole("button", { name: "安装" }).click();
  await page.getByTestId("jobs-panel").waitFor();
  // The fake holds the jar back: the job is seen at its second step.
  await hit("mOgUt4GM").getByText("下载、校验并安装内容").waitFor();
  await hit("mOgUt4GM").getByRole("button", { name: "正在安装…" }).waitFor();
  const running = page.locator(".job-running");
  assert.deepEqual(await running.locator(".job-step-status").allInnerTexts(), ["已完成", "进行中"]);
  assert.equal(await running.locator(".job-count").innerText(), "0 / 1");
  await shot(page, "catalog-installing");
  await hit("mOgUt4GM").locator('[data-testid="install-done"], [data-testid="install-error"]').waitFor();
  assert.equal(await hit("mOgUt4GM").getByTestId("install-error").count(), 0, await hit("mOgUt4GM").innerText());
  await hit("mOgUt4GM").getByText("已一并安装必要依赖：Fabric API").waitFor();
  assert.match(await hit("mOgUt4GM").getByTestId("install-done").innerText(), /^已安装 2 个模组文件（含缺失的必要依赖）。/);
  await hit("mOgUt4GM").getByTestId("installed-mark").waitFor();
  await hit("P7dR8mSH").getByTestId("installed-mark").waitFor();
  assert.equal(await hit("P7dR8mSH").getByRole("button", { name: "安装" }).count(), 0);
  // Finished jobs fold into one line; opened, each shows its steps.
  await page.getByTestId("jobs-finished").getByText("已安装 2 个模组文件").waitFor();
  await page.getByTestId("jobs-finished-toggle").click();
  const done = page.locator(".job-completed", { hasText: "已安装 2 个模组文件" });
  assert.deepEqual(await done.locator(".job-step-label").allInnerTexts(), ["查找兼容版本和必要依赖", "下载、校验并安装内容"]);
  assert.deepEqual(await done.locator(".job-step-status").allInnerTexts(), ["已完成", "已完成"]);
  assert.ok(existsSync(path.join(mods, "modmenu-7.2.2.jar")) && existsSync(path.join(mods, "fabric-api-0.92.2.jar")));
  await shotAll(page, "catalog-installed");

  // Swift Render declares Sodium incompatible: the core's refusal, nothing copied.
  const conflict = "模组声明了与当前搭配不兼容的依赖，未安装。请先检查实例中的冲突模组。";
  await hit("sWfTr3nd").getByRole("button", { name: "安装" }).click();
  await hit("sWfTr3nd").getByTestId("install-error").waitFor();
  assert.equal(await hit("sWfTr3nd").getByTestId("install-error").innerText(), conflict);
  await page.locator(".job-failed").getByText(conflict).waitFor();
  assert.deepEqual(await page.locator(".job-failed .job-step-status").allInnerTexts(), ["失败", "等待中"]);
  assert.ok(!readdirSync(mods).some((file) => file.startsWith("swift-render")));
  assert.equal(await hit("sWfTr3nd").getByRole("button", { name: "安装" }).count(), 1, "the install is offered again");
  await shot(page, "catalog-conflict");
  page.off("request", onRequest);

  // Quick install: the core's refusal of empty words, then one file.
  await page.getByTestId("quick-install-open").click();
  const quick = page.getByTestId("quick-install");
  await quick.getByLabel("快速搜索词").fill("   ");
  await quick.getByRole("button", { name: "搜索" }).click();
  await quick.getByTestId("quick-error").getByText("搜索词须为 1–120 个字符。").waitFor();
  await quick.getByLabel("快速搜索词").fill("mouse");
  await quick.getByRole("button", { name: "搜索" }).click();
  await quick.locator('.list-row[data-project="aC3cM3Vq"]').getByRole("button", { name: "安装" }).click();
  await quick.locator('[data-testid="quick-done"], [data-testid="quick-error"]').waitFor();
  assert.equal(await quick.getByTestId("quick-error").count(), 0, await quick.innerText());
  assert.equal(await quick.getByTestId("quick-done").innerText(), "已从 Modrinth 安装「Mouse Tweaks」到 mods（1 个文件）");
  assert.ok(readdirSync(mods).some((file) => file.endsWith("mousetweaks-2.25.jar")), readdirSync(mods).join(","));
  await quick.locator('.list-row[data-project="aC3cM3Vq"]').getByTestId("quick-installed").waitFor();
  await shot(page, "quick-install");
  await quick.getByRole("button", { name: "关闭" }).click();
  await recommendations(page, info);

  // The mod list has everything; the background check's event for this
  // instance reads the folder again, one for another instance does not.
  await page.getByRole("tab", { name: "已安装模组" }).click();
  const row = (file) => page.locator(`.mod-row[data-file="${file}"]`);
  await row("modmenu-7.2.2.jar").waitFor();
  await row("fabric-api-0.92.2.jar").waitFor();
  assert.ok((await page.locator(".mod-row .list-main").allInnerTexts()).includes("Mouse Tweaks"));
  copyFileSync(path.join(mods, "modmenu-7.2.2.jar"), path.join(mods, "modmenu-copy.jar"));
  const emit = (id) => page.evaluate((payload) => window.__quendariEvent("instance-mods-updated", payload), { id });
  await emit("another-instance");
  await page.waitForTimeout(500);
  assert.equal(await row("modmenu-copy.jar").count(), 0);
  await emit(INSTANCE_ID);
  await row("modmenu-copy.jar").waitFor();
  await shot(page, "mods-after-catalogue");
}

const launchers = [];
let services;
let browser;
try {
  launchers.push(
    startLauncher({
      XDG_DATA_HOME: dataHome,
      HOME: home,
      // Every outside host lands on a closed loopback port: the launcher is
      // offline at once, without waiting on the real network.
      QUENDARI_CONNECT_TO: "::127.0.0.1:1",
    }),
  );
  const address = await launchers[0].address;
  // A fresh profile folder per run.
  browser = await chromium.launchPersistentContext(path.join(root, "chromium"), {
    executablePath: browserPath,
    viewport: { width: 1220, height: 820 },
    headless: true,
    args: BROWSER_ARGS,
  });
  const page = browser.pages()[0] ?? (await browser.newPage());
  const pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(String(error)));
  // A refusal of the core is an answer, never an error in the console.
  const consoleErrors = [];
  const consoleAll = [];
  page.on("console", (message) => {
    consoleAll.push(message.text());
    if (message.type() === "error") consoleErrors.push(message.text());
  });
  page.setDefaultTimeout(20000);

  // Home: the snapshot, offline, without a stored key.
  await page.goto(address);
  assert.equal(await page.title(), TITLE);
  await page.getByTestId("home-online").waitFor();
  assert.match(await page.getByTestId("home-online").innerText(), /离线/);
  // A data folder without instances: the checklist, each step a way on.
  const firstRun = page.getByTestId("first-run");
  await firstRun.waitFor();
  assert.deepEqual((await firstRun.locator(".checklist-step").evaluateAll((steps) => steps.map((step) => step.dataset.done))).slice(1), ["false", "false"]);
  assert.equal(await page.getByTestId("step-account").getAttribute("href"), "#/accounts");
  assert.equal(await page.getByTestId("step-instance").getAttribute("href"), "#/instances/new");
  await shotAll(page, "home");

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
  await shotAll(page, "versions");
  await page.getByLabel("搜索版本号").fill("1.21.4");
  assert.deepEqual(await groupsShown(), ["release", "preview"]);
  await page.getByRole("button", { name: "预览版" }).click();
  assert.deepEqual(await groupsShown(), ["release"]);
  await page.getByLabel("搜索版本号").fill("nothing");
  await page.getByText("没有符合条件的版本。").waitFor();

  // Every section is built: none is marked as not open yet.
  await openSection(page, "多人联机", "multiplayer");
  for (const link of await page.locator(".sidebar-link").all()) assert.doesNotMatch(await link.getAttribute("class"), /sidebar-link-muted/);
  assert.equal(await page.locator(".sidebar-link svg.nav-icon").count(), 12);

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
  await shotAll(page, "settings");
  // The advanced part: addresses and identifiers, the fixed ones read-only.
  await openAdvanced(page);
  assert.equal(await page.locator("#field-backup_url").getAttribute("readonly"), "");
  assert.equal(await page.locator("#field-relay_url").getAttribute("readonly"), "");
  assert.match(await page.getByTestId("data-dir").locator(".middle-cut").getAttribute("title"), /\/app\.tolvaren\.launcher$/);
  // Unsaved changes keep the save bar in sight at the window's foot.
  await page.setViewportSize({ width: 760, height: 620 });
  await page.locator("#field-model").fill("model-under-test");
  const saveBar = page.getByTestId("settings-savebar");
  assert.equal(await saveBar.getAttribute("data-dirty"), "true");
  await page.locator(".page-area").evaluate((area) => (area.scrollTop = 0));
  const barBox = await saveBar.boundingBox();
  assert.ok(barBox && barBox.y + barBox.height <= 620 && barBox.y > 300, `save bar at ${JSON.stringify(barBox)}`);
  await shot(page, "settings-unsaved-760");
  await page.setViewportSize({ width: 1220, height: 820 });
  await openSection(page, "首页", "home");
  await openSection(page, "设置", "settings");
  assert.equal(await page.getByTestId("settings-savebar").getAttribute("data-dirty"), "false");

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
  // A long path in a job's title is cut in the middle, whole on hover.
  const longLabel = "导出世界到 /home/player/文档/很长很长的文件夹名称/存档备份/2026/十二月/生存世界-最终版.zip";
  await emit({ id: "b7e2", label: longLabel, current: 1, total: 3, done: false, error: null, steps: [] });
  const cut = page.locator(`.jobs-panel .middle-cut[title="${longLabel}"]`);
  await cut.waitFor();
  assert.ok(await cut.locator(".middle-cut-end").innerText().then((end) => longLabel.endsWith(end) && end.includes("最终版.zip")));
  await emit({ id: "b7e2", label: longLabel, current: 3, total: 3, done: true, error: null, steps: [] });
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
  // Finished, both jobs fold into one line, opened on request and cleared.
  const finished = page.getByTestId("jobs-finished");
  await finished.getByText("已结束 2 个（1 个未完成）").waitFor();
  assert.equal(await page.locator(".jobs-panel .job").count(), 0);
  await page.getByTestId("jobs-finished-toggle").click();
  await page.locator(".job-failed").getByText("已取消安装").waitFor();
  assert.deepEqual(await page.locator(".job-failed .job-step-status").allInnerTexts(), ["失败", "等待中"]);
  await shot(page, "jobs-done");
  await page.getByTestId("jobs-clear").click();
  await finished.waitFor({ state: "detached" });
  await page.getByTestId("jobs-panel").getByText("暂无任务。").waitFor();

  // Leave the page before its launcher ends, so no lost event stream is reported.
  await page.goto("about:blank");
  await stopLauncher(launchers[0]);
  await accountsAndContent(page);
  await page.goto("about:blank");
  await stopLauncher(launchers[1]);
  await instancesFlow(page, { root, home, servicesBinary: installServicesBinary, startLauncher, stopLauncher, shot, shotAll, openSection, useAiService, assertNoSecrets });
  await importFlow(page, { root, servicesBinary: installServicesBinary, startLauncher, stopLauncher, shot, openSection });
  await worldsFlow({ page, root, home, worldsBinary, peersDir, startLauncher, stopLauncher, shot, shotAll, openSection });
  await schematicsFlow({ page, root, home, schematicsBinary, startLauncher, stopLauncher, shot, openSection, openBrowser });
  await themesFlow({ page, root, home, startLauncher, stopLauncher, shot, shotAll, openSection });
  await backupFlow({ page, root, home, cloudBinary, startLauncher, stopLauncher, shot, shotAll, openSection });
  await updatesFlow({ page, root, home, cloudBinary, startLauncher, stopLauncher, shot, shotAll, openSection, consoleErrors });
  await assistantFlow(page, { root, home, assistantBinary, startLauncher, stopLauncher, shot, openSection, useAiService, assertNoSecrets, secrets: SECRETS });

  assert.deepEqual(pageErrors, []);
  assert.deepEqual(consoleErrors, []);
  // No secret of the sign-ins ever reached the console.
  for (const secret of SECRETS) assert.ok(!consoleAll.some((text) => text.includes(secret)), `console shows ${secret}`);
  console.log(`ui e2e passed; screenshots in ${outDir}`);
} finally {
  await browser?.close();
  for (const launcher of launchers) await stopLauncher(launcher);
  services?.child.stdin.end();
  services?.child.kill("SIGTERM");
  rmSync(root, { recursive: true, force: true });
}
