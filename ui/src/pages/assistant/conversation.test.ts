import { describe, expect, it } from "vitest";

import type { AssistantPlan } from "../../api/assistant";
import { conversationReducer, EMPTY_CONVERSATION, historyOf, phaseAfterRefusal, type Conversation, type ConversationAction } from "./conversation";

function planOf(id: string, message: string, change: Partial<AssistantPlan> = {}): AssistantPlan {
  return {
    id,
    message,
    actions: [{ kind: "rename", instance_id: "a1", name: "空岛" }],
    created_at: 1,
    workspace: "/d",
    needs_instance: false,
    auto_execute: false,
    request: "q",
    continuation: 0,
    ...change,
  };
}

const run = (...actions: ConversationAction[]): Conversation => actions.reduce(conversationReducer, EMPTY_CONVERSATION);

// A question and its answer under request `n`.
const exchange = (n: number): ConversationAction[] => [
  { type: "ask", requestId: `r${n}`, text: `问题${n}` },
  { type: "answered", requestId: `r${n}`, plan: planOf(`p${n}`, `回答${n}`) },
];

describe("the turns sent with a question", () => {
  it("are the last six, oldest first", () => {
    const conversation = run(...[1, 2, 3, 4].flatMap(exchange));
    expect(historyOf(conversation.turns)).toEqual([
      { role: "user", content: "问题2" },
      { role: "assistant", content: "回答2" },
      { role: "user", content: "问题3" },
      { role: "assistant", content: "回答3" },
      { role: "user", content: "问题4" },
      { role: "assistant", content: "回答4" },
    ]);
  });

  it("leave out the launcher's refusals and empty messages, and keep follow-ups", () => {
    const conversation = run(
      ...exchange(1),
      { type: "ask", requestId: "r2", text: "再来" },
      { type: "refused", requestId: "r2", message: "已停止 AI 请求。" },
      { type: "followup", plan: planOf("f1", "扫描完成，可以导入。") },
      { type: "followup", plan: planOf("f2", "  ") },
    );
    expect(historyOf(conversation.turns)).toEqual([
      { role: "user", content: "问题1" },
      { role: "assistant", content: "回答1" },
      { role: "user", content: "再来" },
      { role: "assistant", content: "扫描完成，可以导入。" },
    ]);
  });

  it("are fewer than six early on", () => {
    expect(historyOf(run(...exchange(1)).turns)).toHaveLength(2);
    expect(historyOf([])).toEqual([]);
  });
});

describe("a question", () => {
  it("is one at a time, and a late answer to another request is dropped", () => {
    const conversation = run(
      { type: "ask", requestId: "r1", text: "一" },
      { type: "ask", requestId: "r2", text: "二" },
      { type: "answered", requestId: "r2", plan: planOf("p2", "不该出现") },
    );
    expect(conversation.turns.map((turn) => turn.role)).toEqual(["user"]);
    expect(conversation.asking).toEqual({ requestId: "r1", stopping: false });
  });

  it("stopped shows the core's text as the reply", () => {
    const conversation = run(
      { type: "ask", requestId: "r1", text: "一" },
      { type: "stopping", requestId: "r1" },
      { type: "refused", requestId: "r1", message: "已停止 AI 请求。" },
    );
    expect(conversation.asking).toBeNull();
    expect(conversation.turns[1]).toMatchObject({ role: "refusal", text: "已停止 AI 请求。" });
  });
});

describe("a card", () => {
  const cardOf = (conversation: Conversation, id: string) => {
    const turn = conversation.turns.find((t) => t.role === "assistant" && t.card.plan.id === id);
    if (!turn || turn.role !== "assistant") throw new Error(`no card ${id}`);
    return turn.card;
  };

  it.each<[string, Partial<AssistantPlan>, string]>([
    ["waits for the player", {}, "waiting"],
    ["is sent at once when the AI may run it", { auto_execute: true }, "auto"],
    ["without actions is only an answer", { actions: [], auto_execute: true }, "answer"],
  ])("%s", (_, change, phase) => {
    const conversation = run({ type: "ask", requestId: "r", text: "q" }, { type: "answered", requestId: "r", plan: planOf("p", "m", change) });
    expect(cardOf(conversation, "p").phase.state).toBe(phase);
  });

  it("takes the instance the player chose and forgets an earlier refusal", () => {
    const chosen = planOf("p1", "回答1", { needs_instance: false, actions: [{ kind: "memory", instance_id: "b2", memory_mb: 4096 }] });
    const conversation = run(
      ...exchange(1),
      { type: "notice", planId: "p1", notice: "找不到这个实例，请刷新列表。" },
      { type: "plan-updated", plan: chosen },
    );
    expect(cardOf(conversation, "p1")).toMatchObject({ plan: chosen, notice: null });
  });

  it("waits for the AI's reading, then shows its failure with the receipts", () => {
    const receipts = [{ action: "scan_external", instance: "", ok: true, output: "{}" }];
    let conversation = run(...exchange(1), { type: "phase", planId: "p1", phase: { state: "running", job: "p1" } }, { type: "feedback-pending", planId: "p1" });
    expect(cardOf(conversation, "p1").followupPending).toBe(true);
    conversation = conversationReducer(conversation, { type: "feedback-error", error: { error: "AI 请求超时或连接失败。", id: "p1", receipts } });
    expect(cardOf(conversation, "p1")).toMatchObject({ followupPending: false, feedbackError: { receipts } });
    // Other cards are left alone.
    expect(run(...exchange(2), { type: "feedback-pending", planId: "p1" }).turns.some((t) => t.role === "assistant" && t.card.followupPending)).toBe(false);
  });
});

describe("a refused run", () => {
  it.each<[boolean, string, string]>([
    // Sent by itself and refused for want of a confirmation: the buttons come back.
    [true, "这项操作需要用户确认，不能自动执行", "waiting"],
    [true, "计划已超过 10 分钟，请重新生成。", "refused"],
    [false, "当前离线。只可启动或管理已有实例；连接网络后重试。", "refused"],
    [false, "这项操作需要用户确认，不能自动执行", "refused"],
  ])("automatic %s, %j", (automatic, message, phase) => {
    const after = phaseAfterRefusal(automatic, message);
    expect(after.state).toBe(phase);
    if (after.state === "refused") expect(after.message).toBe(message);
  });
});
