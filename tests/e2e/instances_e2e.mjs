// The instances section in the browser against the real launcher, from a
// fresh data folder: the home checklist leads to an account, a Fabric
// instance installed from loopback game services (its card shows the job's
// progress meanwhile) and the stand-in game running under the real JDK, by
// clicking only; it is watched and stopped from the run tab and the home
// page; a launch without an account leads to the accounts; a crashing
// imported folder brings up the failure panel, where the AI service reads
// the crash (cancelled once, then answered); the core's refusals appear under
// their fields; deletion needs the instance's name typed.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import path from "node:path";
import { createInterface } from "node:readline";

async function startInstallServices(binary, fixture, appData) {
  const child = spawn(binary, [fixture, appData], { stdio: ["pipe", "pipe", "inherit"] });
  const info = await new Promise((resolve, reject) => {
    createInterface({ input: child.stdout }).once("line", (line) => resolve(JSON.parse(line)));
    child.on("exit", (code) => reject(new Error(`e2e_install_services ended early with ${code}`)));
    setTimeout(() => reject(new Error("e2e_install_services printed nothing")), 20000).unref();
  });
  return { child, info };
}

/**
 * `tools`: { root, home, servicesBinary, startLauncher, stopLauncher, shot, openSection, useAiService, assertNoSecrets }.
 * Leaves the page on about:blank and ends what it started.
 */
export async function instancesFlow(page, tools) {
  const { root, home, servicesBinary, startLauncher, stopLauncher, shot, shotAll, openSection, useAiService, assertNoSecrets } = tools;
  const data = path.join(root, "data-instances");
  const appData = path.join(data, "app.tolvaren.launcher");
  mkdirSync(appData, { recursive: true });
  const services = await startInstallServices(servicesBinary, path.join(root, "fixture-instances"), appData);
  const { info } = services;
  const launcher = startLauncher({ XDG_DATA_HOME: data, HOME: home, QUENDARI_CONNECT_TO: info.connect_to, QUENDARI_EXTRA_CA: info.ca });
  try {
    await page.goto(await launcher.address);
    const firstRun = page.getByTestId("first-run");
    const ticks = async () => {
      await firstRun.locator(".checklist-step").first().waitFor();
      return firstRun.locator(".checklist-step").evaluateAll((steps) => steps.map((step) => step.dataset.done));
    };
    await firstRun.waitFor();
    // A new data folder holds one offline account of the default name.
    assert.deepEqual((await ticks()).slice(1), ["false", "false"]);

    // First step: the account to play with, reached from the checklist.
    await page.getByTestId("step-account").click();
    await page.locator(".page-title", { hasText: "账号" }).waitFor();
    const addSteve = async () => {
      await page.locator("#field-offline-name").fill("Steve");
      await page.getByRole("button", { name: "添加", exact: true }).click();
      await page.locator('.account-row[data-account="Steve"]').waitFor();
    };
    await addSteve();
    await openSection(page, "首页", "home");
    await page.waitForFunction(() => document.querySelector('[data-testid="first-run"] .checklist-step')?.dataset.done === "true");
    assert.deepEqual(await ticks(), ["true", "false", "false"]);
    await shotAll(page, "home-first-run");

    // Java under settings: the installations the core found, with their major version.
    await openSection(page, "设置", "settings");
    const java17 = page.locator("#field-java_path option", { hasText: "Java 17" }).first();
    await java17.waitFor({ state: "attached" });
    // Shown chosen (not saved): the entry names the major version and the path.
    await page.locator("#field-java_path").selectOption(await java17.getAttribute("value"));
    assert.match(await java17.innerText(), /^Java 17 · \/.+java$/);
    await shot(page, "settings-java");

    await openSection(page, "实例", "instances");
    await page.getByText("还没有实例").waitFor();
    await shotAll(page, "instances-empty");

    // Second step: the checklist opens the new-instance dialog; the core
    // refuses an empty name under the field.
    await openSection(page, "首页", "home");
    await page.getByTestId("step-instance").click();
    const dialog = page.getByTestId("new-instance");
    await dialog.waitFor();
    assert.equal(new URL(page.url()).hash, "#/instances");
    await dialog.locator('#field-version option[value="1.20.1"]').waitFor({ state: "attached" });
    await dialog.locator("#field-version").selectOption("1.20.1");
    await dialog.locator('[data-loader="fabric"]').click();
    // The name follows version and loader until the user types one.
    await page.waitForFunction(() => document.querySelector("#field-instance-name")?.value === "1.20.1 Fabric");
    await dialog.locator("#field-instance-name").fill("");
    await dialog.getByRole("button", { name: "安装" }).click();
    await page.getByTestId("error-instance-name").waitFor();
    assert.equal(await page.getByTestId("error-instance-name").innerText(), "名称须为 1–60 个字符。");
    await shot(page, "new-instance-invalid-name");
    await dialog.locator("#field-instance-name").fill("生存 Fabric");
    await dialog.locator("#field-new-memory").fill("2048");
    await shot(page, "new-instance");
    // The installing card's share, sampled until the card gives way: never full before the job ends.
    await page.evaluate(() => {
      window.__installShares = [];
      window.__installWatch = setInterval(() => {
        const share = document.querySelector('[data-testid="installing-card"] [data-testid="installing-share"]');
        if (share) window.__installShares.push(share.dataset.share);
      }, 40);
    });
    await dialog.getByRole("button", { name: "安装" }).click();
    await dialog.waitFor({ state: "detached" });

    // The card is there at once, with the job's progress.
    const installing = page.locator('[data-testid="installing-card"][data-name="生存 Fabric"]');
    await installing.waitFor({ timeout: 5000 });
    assert.match(await installing.innerText(), /Fabric · 1\.20\.1/);
    await shotAll(page, "instances-installing");
    const panel = page.getByTestId("jobs-panel");
    await panel.waitFor();
    // The job ends: the installing card becomes the instance's own card.
    const card = page.locator('.instance-card[data-name="生存 Fabric"]:not([data-testid="installing-card"])');
    await card.waitFor({ timeout: 180000 });
    await installing.waitFor({ state: "detached" });
    const shares = await page.evaluate(() => {
      clearInterval(window.__installWatch);
      return window.__installShares;
    });
    assert.ok(shares.length > 0, "the installing card was never seen");
    assert.ok(shares.every((share) => share === "" || Number(share) < 1), `a share reached full before the end: ${shares}`);
    await panel.getByTestId("jobs-finished").getByText("实例已准备好").waitFor();
    assert.doesNotMatch(await panel.getByTestId("jobs-finished").innerText(), /未完成/);
    await shot(page, "install-job-done");
    await page.getByRole("button", { name: "收起" }).click();
    assert.equal(await card.getByTestId("instance-version").innerText(), "Fabric · 1.20.1");
    assert.equal(await card.getByTestId("instance-version").getAttribute("title"), "fabric-loader-0.16.9-1.20.1");
    assert.match(await card.innerText(), /从未启动/);
    await shotAll(page, "instances-grid");

    // Third step: the checklist's play button starts the stand-in, which stays up.
    await openSection(page, "首页", "home");
    assert.deepEqual(await ticks(), ["true", "true", "false"]);
    await firstRun.getByTestId("play").click();
    const hero = page.getByTestId("home-hero");
    await hero.getByTestId("home-state").getByText("运行中").waitFor({ timeout: 120000 });
    await hero.getByTestId("play-stop").waitFor();
    await shotAll(page, "home-running");

    // The run tab: one badge, the log tail follows.
    await openSection(page, "实例", "instances");
    await card.getByTestId("running-badge").waitFor();
    await shotAll(page, "instances-grid-running");
    await card.getByTestId("instance-open").click();
    await page.getByTestId("instance-page").waitFor();
    await page.locator('[data-testid="run-state"][data-state="running"]').waitFor();
    assert.equal(await page.locator(".badge", { hasText: "运行中" }).count(), 1, "one state badge");
    await page.getByTestId("run-log").getByText("standin: sleeping").waitFor({ timeout: 60000 });
    assert.match(await page.getByTestId("run-log").innerText(), /arg:--username\narg:Steve/);
    // A tail: the newest lines are the ones in view.
    await page.waitForFunction(() => {
      const box = document.querySelector('[data-testid="run-log"]');
      return box.scrollHeight > box.clientHeight && box.scrollTop + box.clientHeight >= box.scrollHeight - 2;
    });
    // The log's search keeps the matching lines.
    await page.getByLabel("搜索日志").fill("standin");
    await page.getByTestId("log-matches").waitFor();
    assert.ok((await page.getByTestId("run-log").innerText()).split("\n").every((line) => line.toLowerCase().includes("standin")));
    await shotAll(page, "instance-running");
    await page.getByLabel("搜索日志").fill("");

    // Stop: the game ends on request and reads "已停止", no exit code, no failure panel.
    await page.getByTestId("stop-button").click();
    await page.locator('[data-testid="run-state"][data-state="stopped"]').waitFor({ timeout: 60000 });
    assert.equal(await page.getByTestId("run-state").innerText(), "已停止");
    await page.getByTestId("launch-button").waitFor();
    assert.equal(await page.getByTestId("game-exit").count(), 0);
    assert.equal(await page.getByTestId("game-failure").count(), 0);
    await shot(page, "instance-stopped");

    // Home: the instance with its large play button starts it again; stopped from there too.
    await openSection(page, "首页", "home");
    await hero.waitFor();
    assert.equal(await page.getByTestId("first-run").count(), 0);
    await hero.getByTestId("play").click();
    await hero.getByTestId("home-state").getByText("运行中").waitFor({ timeout: 120000 });
    await hero.getByTestId("play-stop").click();
    await hero.getByTestId("home-state").getByText("未运行").waitFor({ timeout: 60000 });
    assert.equal(await page.getByTestId("game-failure").count(), 0);
    await shotAll(page, "home-played");

    // Without an account the launch leads to the accounts, not to a failure.
    await openSection(page, "账号", "accounts");
    const accountRows = page.locator(".account-row");
    await accountRows.first().waitFor();
    while ((await accountRows.count()) > 0) {
      const count = await accountRows.count();
      await accountRows.first().getByRole("button", { name: "删除" }).click();
      await page.waitForFunction((before) => document.querySelectorAll(".account-row").length < before, count);
    }
    await page.getByText("还没有账号").waitFor();
    await openSection(page, "实例", "instances");
    await card.getByTestId("play").click();
    await page.locator('[data-testid="account-prompt"], [data-testid="launch-error"], [data-testid="game-failure"]').first().waitFor();
    assert.equal(await page.getByTestId("launch-error").count(), 0, await page.locator(".page").innerText());
    await page.getByTestId("account-prompt").waitFor();
    assert.equal(await page.getByTestId("game-failure").count(), 0);
    assert.equal(await page.getByTestId("launch-error").count(), 0);
    await shot(page, "launch-needs-account");
    await page.getByTestId("account-prompt-go").click();
    await page.locator(".page-title", { hasText: "账号" }).waitFor();
    assert.equal(new URL(page.url()).hash, "#/accounts");
    await addSteve();
    await openSection(page, "实例", "instances");
    await card.getByTestId("instance-open").click();

    // Launch options: an address the core cannot use, shown under its field.
    await page.getByRole("tab", { name: "启动选项" }).click();
    const options = page.getByTestId("launch-options");
    await options.waitFor();
    await options.locator('label.switch:has-text("自动加入") input').check();
    await options.locator("#field-server_address").fill("player@example");
    await options.getByRole("button", { name: "保存启动选项" }).click();
    await page.getByTestId("error-server_address").waitFor();
    assert.match(await page.getByTestId("error-server_address").innerText(), /^请填写 MC 服务器地址，例如 /);
    await shot(page, "launch-options-invalid");
    await options.locator("#field-server_address").fill("play.example.net:25566");
    await options.getByRole("button", { name: "保存启动选项" }).click();
    await page.getByTestId("options-saved").waitFor();
    // Java agents enter only through the import, which checks the jar.
    await options.locator("#field-agent-path").fill(info.not_agent);
    await options.getByRole("button", { name: "导入代理" }).click();
    await page.getByTestId("error-agents").waitFor();
    assert.equal(await page.getByTestId("error-agents").innerText(), "Agent 不是有效 JAR");
    await options.locator("#field-agent-path").fill(info.agent);
    await options.getByRole("button", { name: "导入代理" }).click();
    const agentRow = options.locator('.agent-row[data-agent="trace-agent.jar"]');
    await agentRow.waitFor();
    assert.equal(await agentRow.locator('input[type="checkbox"]').isChecked(), false);
    await agentRow.locator('input[type="checkbox"]').check();
    await agentRow.getByLabel("代理参数").fill("verbose=true");
    await options.getByRole("button", { name: "保存启动选项" }).click();
    await page.getByTestId("options-saved").waitFor();
    assert.equal(await agentRow.locator('input[type="checkbox"]').isChecked(), true);
    await shotAll(page, "launch-options");

    await page.getByRole("tab", { name: "内容" }).click();
    await page.locator('[data-testid=content-list], .content-section .page-empty:not(:has-text("正在读取"))').first().waitFor();
    await shotAll(page, "instance-content");
    await page.getByRole("tab", { name: "视频" }).click();
    await page.getByTestId("video-settings").waitFor();
    await shotAll(page, "instance-video");

    // Management: the core's name and memory messages under their fields.
    await page.getByRole("tab", { name: "管理" }).click();
    const settings = page.getByTestId("instance-settings");
    // The memory chosen in the dialog was written once the instance existed.
    await page.waitForFunction(() => document.querySelector("#field-memory")?.value === "2048");
    await settings.locator("#field-memory").fill("100");
    await settings.getByRole("button", { name: "保存" }).click();
    await page.getByTestId("error-memory").waitFor();
    assert.equal(await page.getByTestId("error-memory").innerText(), "内存须为 0（自动）或 512–32768 MB。");
    await settings.locator("#field-memory").fill("2048");
    await settings.locator("#field-rename").fill("\t");
    await settings.getByRole("button", { name: "保存" }).click();
    await page.getByTestId("error-rename").waitFor();
    assert.equal(await page.getByTestId("error-rename").innerText(), "名称须为 1–60 个字符。");
    await shot(page, "instance-manage-invalid");
    await settings.locator("#field-rename").fill("生存 Fabric");
    await page.getByRole("button", { name: "← 全部实例" }).click();

    // The failure panel's analysis needs an AI service.
    await useAiService(page, info.ai_url);
    await openSection(page, "实例", "instances");

    // Import of a plain folder whose game crashes: the failure panel.
    await page.getByRole("button", { name: "导入文件夹" }).click();
    const importer = page.getByTestId("import-instance");
    await importer.locator("#field-import-path").fill(path.join(root, "nowhere"));
    await importer.getByRole("button", { name: "查找版本" }).click();
    await page.getByTestId("error-import-path").waitFor();
    assert.equal(await page.getByTestId("error-import-path").innerText(), "无法读取文件夹，请检查权限。");
    await importer.locator("#field-import-path").fill(info.import_folder);
    await importer.getByRole("button", { name: "查找版本" }).click();
    await importer.locator('#field-import-version option[value="1.20.1-crash"]').waitFor({ state: "attached" });
    await importer.locator("#field-import-name").fill("旧存档");
    await shot(page, "import-dialog");
    await importer.getByRole("button", { name: "导入", exact: true }).click();
    await importer.waitFor({ state: "detached" });
    const crashing = page.locator('.instance-card[data-name="旧存档"]');
    await crashing.waitFor();
    await crashing.getByTestId("instance-open").click();
    await page.getByTestId("launch-button").click();
    const failure = page.getByTestId("game-failure");
    await failure.waitFor({ timeout: 120000 });
    assert.match(await failure.innerText(), /游戏异常结束/);
    assert.match(await failure.innerText(), /crash-reports\//);
    await shot(page, "failure-panel");

    // AI analysis: the fake holds its first answer back, the page shows it
    // running and cancels it under the identifier it asked with.
    const ai = failure.getByTestId("ai-analysis");
    const ownSummary = await failure.getByTestId("failure-summary").innerText();
    const asked = page.waitForRequest((request) => request.url().endsWith("/invoke/game_error_ai"));
    await ai.getByTestId("ai-start").click();
    const { requestId } = (await asked).postDataJSON();
    assert.match(requestId, /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    await ai.getByTestId("ai-running").waitFor();
    await shot(page, "failure-ai-running");
    const cancelAnswer = page.waitForResponse((response) => response.url().endsWith("/invoke/cancel_job"));
    const cancelledAt = Date.now();
    await ai.getByRole("button", { name: "取消分析" }).click();
    assert.deepEqual((await cancelAnswer).request().postDataJSON(), { id: requestId });
    await ai.getByTestId("ai-error").waitFor();
    assert.equal(await ai.getByTestId("ai-error").innerText(), "已取消 AI 分析");
    assert.ok(Date.now() - cancelledAt < 10000, "the cancel ended the wait on the held answer");
    // Asked again, the service answers: its findings under the record's own.
    await ai.getByTestId("ai-start").click();
    await ai.getByTestId("ai-answer").waitFor({ timeout: 60000 });
    assert.equal(await ai.getByTestId("ai-error").count(), 0);
    assert.equal(await ai.getByTestId("ai-summary").innerText(), "崩溃报告显示 Java 堆内存不足。");
    assert.deepEqual(await ai.locator(".failure-finding").allInnerTexts(), ["可能原因\n日志中出现 java.lang.OutOfMemoryError: Java heap space"]);
    assert.deepEqual(await ai.getByTestId("ai-suggestions").locator("li").allInnerTexts(), [
      "在实例的管理页把内存调高到 4096 MB",
      "关闭其他占用内存的程序后重新启动",
    ]);
    assert.equal(await failure.getByTestId("failure-summary").innerText(), ownSummary);
    assert.match(await failure.innerText(), /crash-reports\//);
    await ai.getByRole("button", { name: "重新分析" }).waitFor();
    await assertNoSecrets(page, "with the AI analysis");
    await ai.scrollIntoViewIfNeeded();
    await shot(page, "failure-ai");
    await failure.getByRole("button", { name: "知道了" }).click();
    await failure.waitFor({ state: "detached" });
    await page.getByTestId("launch-button").waitFor();

    // Moved out of the list and back.
    await page.getByRole("tab", { name: "管理" }).click();
    await page.getByRole("button", { name: "移出列表" }).click();
    await page.getByTestId("instance-grid").waitFor();
    const archived = page.locator("[data-testid=archived-list] .list-row", { hasText: "旧存档" });
    await archived.waitFor();
    assert.equal(await crashing.count(), 0);
    await shot(page, "instances-archived");
    await archived.getByRole("button", { name: "恢复" }).click();
    await crashing.waitFor();
    await archived.waitFor({ state: "detached" });

    // Deletion: the folder is shown; only the instance's name typed deletes it.
    await card.getByTestId("instance-open").click();
    await page.getByRole("tab", { name: "管理" }).click();
    await shotAll(page, "instance-manage");
    await page.getByTestId("delete-open").click();
    const deleting = page.getByTestId("delete-instance");
    const folder = await deleting.getByTestId("delete-folder").innerText();
    assert.ok(folder.endsWith(path.join("instances", path.basename(folder))), folder);
    assert.ok(existsSync(folder));
    const confirm = deleting.getByRole("button", { name: "永久删除" });
    await deleting.locator("#field-delete-confirm").fill("生存");
    assert.equal(await confirm.isDisabled(), true);
    await deleting.locator("#field-delete-confirm").fill(folder);
    assert.equal(await confirm.isDisabled(), true, "the folder is not the name");
    await deleting.locator("#field-delete-confirm").fill("生存 Fabric");
    await shotAll(page, "delete-confirm");
    await confirm.click();
    await deleting.waitFor({ state: "detached" });
    await page.getByTestId("instance-grid").waitFor();
    await card.waitFor({ state: "detached" });
    assert.ok(!existsSync(folder));
    await crashing.waitFor();
    await shotAll(page, "instances-after-delete");
    await page.goto("about:blank");
  } finally {
    await stopLauncher(launcher);
    services.child.stdin.end();
    services.child.kill("SIGTERM");
  }
}
