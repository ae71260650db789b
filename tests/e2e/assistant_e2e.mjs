// The assistant's page in the browser against the real launcher and a
// scripted AI service: a question answered after a tool round with a rename
// the player confirms; a plan that asks which instance, then refused; a file
// shown whole before it is written; a scan whose receipts the AI reads back,
// once answering, once failing and once stopped; a theme of the AI's own applied; harmless
// plans that run by themselves and open the backup and multiplayer pages; a
// question stopped while the service holds its answer; and the automation
// panel with its switch.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { createInterface } from "node:readline";

import { checkLayout, SIZES } from "./layout_check.mjs";

const SURVIVAL = "5b1f2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const CREATIVE = "7c2a3b4d-5e6f-4b7c-9d8e-0f1a2b3c4d5e";

async function startAssistantServices(binary, fixture) {
  const child = spawn(binary, [fixture], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  const queued = [];
  lines.on("line", (line) => {
    const value = JSON.parse(line);
    const next = waiting.shift();
    if (next) next(value);
    else queued.push(value);
  });
  const nextLine = () =>
    new Promise((resolve, reject) => {
      if (queued.length > 0) return resolve(queued.shift());
      waiting.push(resolve);
      setTimeout(() => reject(new Error("e2e_assistant did not answer")), 20000).unref();
    });
  child.on("exit", (code) => {
    if (code) console.error(`e2e_assistant ended with ${code}`);
  });
  const info = await nextLine();
  // The next replies of the AI service; answers what it has been asked so far.
  const script = async (replies) => {
    child.stdin.write(`${JSON.stringify(replies)}\n`);
    return nextLine();
  };
  return { child, info, script };
}

const plan = (message, actions, more = {}) => ({ plan: { message, actions }, ...more });

function instanceRecord(appData, id, name, version, loader) {
  const gameDir = path.join(appData, "instances", id);
  mkdirSync(gameDir, { recursive: true });
  return { id, name, version, loader, game_dir: gameDir, managed: true, memory_mb: 0, last_played: null, created_at: 1765800000, auto_tolvaren_game: false };
}

/**
 * `tools`: { root, home, assistantBinary, startLauncher, stopLauncher, shot, openSection, useAiService, assertNoSecrets, secrets }.
 * Leaves the page on about:blank and ends what it started.
 */
export async function assistantFlow(page, tools) {
  const { root, home, assistantBinary, startLauncher, stopLauncher, shot, openSection, useAiService, assertNoSecrets, secrets } = tools;
  const data = path.join(root, "data-assistant");
  const appData = path.join(data, "app.tolvaren.launcher");
  mkdirSync(appData, { recursive: true });
  const statePath = path.join(appData, "state.json");
  writeFileSync(
    statePath,
    JSON.stringify({
      format_version: 4,
      settings: {},
      instances: [instanceRecord(appData, SURVIVAL, "生存服", "1.20.1", "fabric"), instanceRecord(appData, CREATIVE, "创造测试", "1.21.4", "vanilla")],
      account: null,
      accounts: [],
      active_account_id: null,
    }),
  );
  const stored = () => JSON.parse(readFileSync(statePath, "utf8"));
  const services = await startAssistantServices(assistantBinary, path.join(root, "fixture-assistant"));
  const { info, script } = services;
  const launcher = startLauncher({ XDG_DATA_HOME: data, HOME: home, QUENDARI_CONNECT_TO: info.connect_to, QUENDARI_EXTRA_CA: info.ca });
  try {
    await page.goto(await launcher.address);
    const token = new URL(page.url()).searchParams.get("token");
    secrets.push(token);
    await useAiService(page, info.ai_url);
    await openSection(page, "助手", "assistant");

    const input = page.getByTestId("assistant-input");
    const ask = async (text) => {
      await input.fill(text);
      await page.getByTestId("assistant-send").click();
    };
    const cards = page.getByTestId("plan-card");
    // The newest card once `count` cards are shown.
    const cardNumber = async (count) => {
      await cards.nth(count - 1).waitFor({ timeout: 60000 });
      return cards.nth(count - 1);
    };
    const refusals = page.getByTestId("assistant-refusal");

    // The automation panel: the data folder as the file tools see it, never the channel's token.
    const tree = page.getByTestId("automation-tree");
    await tree.locator('[data-name="state.json"]').waitFor();
    assert.ok(existsSync(path.join(appData, "channel-token")), "the launcher wrote no token file");
    const listed = await tree.locator("li").evaluateAll((items) => items.map((item) => item.dataset.name));
    assert.ok(listed.includes("instances"), listed.join(","));
    assert.ok(!listed.includes("channel-token"), listed.join(","));
    assert.match(await page.getByTestId("permission-status").innerText(), /linux/);
    await page.getByTestId("assistant-counter").getByText("0 / 4000").waitFor();

    // A tool round, then a rename of the instance the question names.
    await script([
      { tool_calls: [{ id: "call_1", type: "function", function: { name: "list_files", arguments: "{}" } }] },
      plan("好的，把“生存服”改名为“空岛生存”。", [{ kind: "rename", instance_id: SURVIVAL, name: "空岛生存" }]),
    ]);
    await ask("把生存服改名为空岛生存");
    const rename = await cardNumber(1);
    assert.equal(await rename.locator(".plan-message").innerText(), "好的，把“生存服”改名为“空岛生存”。");
    const renameRow = rename.getByTestId("plan-step");
    assert.equal(await renameRow.locator(".plan-step-title").innerText(), "重命名实例");
    assert.equal(await renameRow.getByTestId("plan-instance").innerText(), "实例\n生存服");
    assert.match(await renameRow.innerText(), /生存服 → 空岛生存/);
    assert.equal(await renameRow.getAttribute("data-status"), "planned");
    await shot(page, "assistant-plan-waiting");
    // The answer came after the AI had read the tool's result.
    assert.deepEqual(await script([]), { asked: 2, tool_results: 1 });
    await rename.getByTestId("plan-confirm").click();
    await rename.getByTestId("plan-result").waitFor({ timeout: 60000 });
    assert.equal(await rename.getByTestId("plan-error").count(), 0, await rename.innerText());
    assert.equal(await renameRow.getAttribute("data-status"), "completed");
    assert.equal(await rename.getByTestId("plan-result").innerText(), "实例已重命名");
    assert.equal(await rename.getByTestId("plan-confirm").count(), 0);
    assert.equal(stored().instances.find((item) => item.id === SURVIVAL).name, "空岛生存");
    await shot(page, "assistant-plan-done");
    await openSection(page, "实例", "instances");
    await page.getByText("空岛生存").first().waitFor();
    await openSection(page, "助手", "assistant");
    // The conversation outlives a visit to another page; the rename still says what it was.
    await cardNumber(1);
    assert.equal(await page.getByTestId("assistant-user").first().innerText(), "把生存服改名为空岛生存");
    assert.match(await cards.first().getByTestId("plan-step").innerText(), /生存服 → 空岛生存/);

    // An instance to choose: the picker fills it in through the core; then refused.
    await script([plan("要调整哪个实例的内存？请先选择。", [{ kind: "memory", instance_id: "selected", memory_mb: 4096 }])]);
    await ask("把内存调到 4096 MB");
    const memory = await cardNumber(2);
    assert.equal(await memory.getByTestId("plan-confirm").isDisabled(), true);
    assert.match(await memory.getByTestId("plan-step").innerText(), /4096 MB/);
    const chosen = page.waitForResponse((response) => response.url().includes("/invoke/select_plan_instance"));
    await memory.getByTestId("plan-picker").selectOption(CREATIVE);
    assert.deepEqual((await chosen).request().postDataJSON().instanceId, CREATIVE);
    await memory.getByTestId("plan-instance").getByText("创造测试").waitFor();
    assert.equal(await memory.getByTestId("plan-picker").count(), 0);
    assert.equal(await memory.getByTestId("plan-confirm").isDisabled(), false);
    await memory.getByTestId("plan-discard").click();
    await memory.getByTestId("plan-discarded").waitFor();
    assert.equal(await memory.getByTestId("plan-confirm").count(), 0);
    assert.equal(await memory.getByTestId("plan-step").count(), 0);
    // The core has forgotten it: running it now is refused, and nothing changed.
    const planId = await memory.getAttribute("data-plan");
    const late = await page.evaluate(
      async ([id, auth]) => {
        const response = await fetch("/invoke/execute_plan", {
          method: "POST",
          // As the page asks: a refusal in a 200 envelope, no failed request in the console.
          headers: { "Content-Type": "application/json", "X-Quendari-Answer": "envelope", Authorization: `Bearer ${auth}` },
          body: JSON.stringify({ id, automatic: false }),
        });
        return [response.status, await response.json()];
      },
      [planId, token],
    );
    assert.deepEqual(late, [200, { err: "计划已执行、已取消或已过期，请重新提问。" }]);
    assert.equal(stored().instances.find((item) => item.id === CREATIVE).memory_mb, 0);

    // A file: its full path and whole content shown as text before anything is written.
    const fileText = "# 助手写入的说明\n<b>这不是标记</b>\n第三行\n";
    await script([plan("我会在数据目录写一份说明。", [{ kind: "write_file", path: "notes/assistant.txt", content: fileText }])]);
    await ask("在数据目录写一份说明文件");
    const write = await cardNumber(3);
    const target = path.join(appData, "notes", "assistant.txt");
    assert.match(await write.getByTestId("plan-step").innerText(), new RegExp(`文件\\s+${target.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}`));
    assert.equal(await write.getByTestId("plan-file").evaluate((pre) => pre.textContent), fileText);
    assert.equal(await write.locator("b").count(), 0, "the file's content became markup");
    assert.ok(!existsSync(target), "written before the confirmation");
    await shot(page, "assistant-write-file");
    await write.getByTestId("plan-confirm").click();
    await write.getByTestId("plan-result").waitFor({ timeout: 60000 });
    assert.match(await write.getByTestId("plan-result").innerText(), /^已写入 notes\/assistant\.txt/);
    assert.equal(readFileSync(target, "utf8"), fileText);

    // A scan: the receipts go back to the AI, whose answer is held a moment.
    await script([
      plan("我先只读扫描这个文件夹。", [{ kind: "scan_external", path: info.source }]),
      // Held long enough to be seen waiting on a loaded machine.
      plan("扫描到一个 1.20.1 的完整实例，需要导入时告诉我。", [], { hold_ms: 12000 }),
    ]);
    await ask(`看看 ${info.source} 里有哪些实例`);
    const scan = await cardNumber(4);
    assert.match(await scan.getByTestId("plan-step").innerText(), /只读扫描来源实例[\s\S]*来源文件夹/);
    await scan.getByTestId("plan-confirm").click();
    await scan.getByTestId("plan-followup-waiting").waitFor({ timeout: 60000 });
    await scan.locator('[data-testid="plan-step"][data-kind="followup"][data-status="running"]').waitFor();
    assert.equal(await scan.getByTestId("plan-stop").count(), 1);
    await shot(page, "assistant-plan-running");
    const followup = await cardNumber(5);
    assert.equal(await followup.locator(".plan-message").innerText(), "扫描到一个 1.20.1 的完整实例，需要导入时告诉我。");
    assert.equal(await followup.getByTestId("plan-confirm").count(), 0, "an answer without actions has nothing to confirm");
    await scan.getByTestId("plan-result").waitFor();
    await scan.getByTestId("plan-followup-waiting").waitFor({ state: "detached" });
    assert.deepEqual(await scan.getByTestId("plan-step").evaluateAll((rows) => rows.map((row) => row.dataset.status)), ["completed", "completed"]);
    assert.equal(await scan.getByTestId("plan-error").count(), 0, await scan.innerText());
    await shot(page, "assistant-followup");

    // The AI cannot read the receipts: its failure and every receipt on the card.
    // The follow-up's reply is a bare text, not a plan object.
    await script([plan("再扫描一次。", [{ kind: "scan_external", path: info.source }]), { plan: "只有一句话" }]);
    await ask("再扫描一次来源文件夹");
    const rescan = await cardNumber(6);
    await rescan.getByTestId("plan-confirm").click();
    const feedback = rescan.getByTestId("plan-feedback-error");
    await feedback.waitFor({ timeout: 60000 });
    const receipt = feedback.locator(".plan-receipt");
    assert.equal(await receipt.count(), 1);
    assert.match(await receipt.innerText(), /只读扫描来源实例\s+成功/);
    assert.match(await receipt.locator(".plan-receipt-output").innerText(), /"items"/);
    await rescan.getByTestId("plan-error").getByText("操作已执行，但 AI 回执分析未完成：AI 计划字段不符合约定，未执行任何操作。").waitFor();
    // Said once on the card, not again above the receipts.
    assert.equal((await rescan.innerText()).split("AI 计划字段不符合约定").length, 2, await rescan.innerText());
    assert.equal(await rescan.locator('[data-testid="plan-step"][data-kind="followup"]').getAttribute("data-status"), "failed");
    assert.equal(await cards.count(), 6, "a failed reading brings no new card");
    await shot(page, "assistant-feedback-error");

    // A plan stopped while the AI reads its receipts: cancel_job under the plan's id.
    await script([plan("第三次扫描。", [{ kind: "scan_external", path: info.source }]), plan("不该出现的分析", [], { hold_ms: 60000 })]);
    await ask("第三次扫描来源文件夹");
    const stopped = await cardNumber(7);
    await stopped.getByTestId("plan-confirm").click();
    await stopped.getByTestId("plan-followup-waiting").waitFor({ timeout: 60000 });
    const cancelled = page.waitForResponse((response) => response.url().includes("/invoke/cancel_job"));
    await stopped.getByTestId("plan-stop").click();
    assert.deepEqual((await cancelled).request().postDataJSON(), { id: await stopped.getAttribute("data-plan") });
    await stopped.getByTestId("plan-error").getByText("操作已执行，但 AI 回执分析未完成：已停止 AI 请求。").waitFor({ timeout: 30000 });
    assert.equal(await stopped.getByTestId("plan-stop").count(), 0);
    assert.equal(await cards.count(), 7);

    // A theme of the AI's own: its name and colours before, applied after.
    const night = {
      schemaVersion: 1,
      id: "ai-e2e-night",
      name: "夜航",
      author: "Quendari AI",
      radius: 12,
      colors: { background: "#121d2e", surface: "#1c2b40", sidebar: "#152236", text: "#edf3ff", muted: "#b1c1d8", accent: "#9fbeff", onAccent: "#142b52", border: "#3d506b" },
    };
    await script([plan("换成深色的“夜航”主题。", [{ kind: "theme", content: JSON.stringify(night) }])]);
    await ask("换一个深色主题");
    const theme = await cardNumber(8);
    const themeRow = theme.getByTestId("plan-theme");
    assert.match(await themeRow.innerText(), /夜航/);
    assert.deepEqual(
      await themeRow.locator(".plan-swatch").evaluateAll((swatches) => swatches.map((swatch) => getComputedStyle(swatch).backgroundColor)),
      ["rgb(18, 29, 46)", "rgb(28, 43, 64)", "rgb(21, 34, 54)", "rgb(237, 243, 255)", "rgb(177, 193, 216)", "rgb(159, 190, 255)", "rgb(20, 43, 82)", "rgb(61, 80, 107)"],
    );
    await theme.getByTestId("plan-confirm").click();
    await theme.getByTestId("plan-result").getByText("主题已保存并应用").waitFor({ timeout: 60000 });
    // Applied by the event, without a reload.
    await page.waitForFunction(() => getComputedStyle(document.documentElement).getPropertyValue("--background").trim() === "#121d2e");
    assert.equal(JSON.parse(readFileSync(path.join(appData, "themes", "library.json"), "utf8")).selected, "ai-e2e-night");

    // A harmless plan runs by itself, and its page opens.
    await script([plan("这就打开云存档页面。", [{ kind: "open_cloud" }])]);
    await ask("打开云存档");
    await page.waitForFunction(() => window.location.hash === "#/backup", null, { timeout: 60000 });
    await page.locator(".page-title", { hasText: "备份" }).waitFor();
    await openSection(page, "助手", "assistant");
    const cloud = await cardNumber(9);
    await cloud.getByTestId("plan-result").getByText("已打开云存档页面").waitFor();
    assert.equal(await cloud.getByTestId("plan-confirm").count(), 0);

    // The multiplayer wizard opens for the instance the plan names.
    await script([plan("打开“创造测试”的联机设置向导。", [{ kind: "open_multiplayer", instance_id: CREATIVE }])]);
    await ask("给创造测试开个联机房间");
    await page.waitForFunction((id) => window.location.hash === `#/multiplayer/${id}`, CREATIVE, { timeout: 60000 });
    await openSection(page, "助手", "assistant");
    await (await cardNumber(10)).getByTestId("plan-result").getByText("已打开联机设置向导，请按步骤完成配置").waitFor();

    // Stopped while the service still thinks.
    await script([plan("不该出现的回答", [], { hold_ms: 60000 })]);
    await ask("慢慢想一想");
    await page.getByTestId("assistant-thinking").waitFor();
    await page.getByTestId("assistant-stop").click();
    await refusals.last().waitFor({ timeout: 30000 });
    assert.equal(await refusals.last().innerText(), "已停止 AI 请求。");
    assert.match(await refusals.last().getAttribute("class"), /notice-error/);
    assert.equal(await page.getByTestId("assistant-stop").count(), 0);
    assert.equal(await cards.count(), 10);
    // Nothing asked over the limit leaves the page.
    await input.fill("字".repeat(4001));
    await page.getByTestId("assistant-counter").getByText("4001 / 4000").waitFor();
    await page.getByTestId("assistant-send").click();
    assert.equal(await page.getByTestId("assistant-input-error").innerText(), "请输入 1–4000 个字符。");
    await input.fill("");

    // Java 21 asked of the runtime services, which offer none here: the core's refusal under the button.
    await page.getByTestId("install-java").click();
    await page.locator('[data-testid="install-java-error"], [data-testid="install-java-result"]').waitFor({ timeout: 120000 });
    assert.equal(await page.getByTestId("install-java-error").innerText(), "官方暂未提供对应 Java 版本");
    assert.equal(await page.getByTestId("install-java").isDisabled(), false);

    // The switch is the setting, saved by the core, and named the same on the settings page.
    const autoSafe = page.getByTestId("auto-safe-ai");
    assert.equal(await autoSafe.isChecked(), true);
    const saved = page.waitForResponse((response) => response.url().includes("/invoke/save_settings"));
    await autoSafe.click();
    assert.equal((await saved).request().postDataJSON().settings.auto_safe_ai, false);
    await page.waitForFunction(() => !document.querySelector('[data-testid="auto-safe-ai"]').disabled);
    assert.equal(stored().settings.auto_safe_ai, false);
    assert.equal(await autoSafe.isChecked(), false);
    // The panel at every window size, in sight (under the conversation in a small window).
    const collapse = page.getByRole("button", { name: "收起" });
    if (await collapse.count()) await collapse.click();
    const panel = page.getByTestId("automation-panel");
    for (const [width, height] of SIZES) {
      await page.setViewportSize({ width, height });
      await panel.scrollIntoViewIfNeeded();
      await checkLayout(page, `the automation panel at ${width}×${height}`);
      await shot(page, `assistant-automation-${width}`);
    }
    await page.setViewportSize({ width: 1220, height: 820 });
    await assertNoSecrets(page, "on the assistant's page");
    await openSection(page, "设置", "settings");
    assert.equal(await page.locator('[data-field="auto_safe_ai"]').innerText(), "安全操作免确认（打开页面、打开目录、读取诊断）");
    assert.equal(await page.locator('[data-field="auto_safe_ai"] input').isChecked(), false);
    await page.goto("about:blank");
  } finally {
    await stopLauncher(launcher);
    services.child.stdin.end();
    services.child.kill("SIGTERM");
  }
}
