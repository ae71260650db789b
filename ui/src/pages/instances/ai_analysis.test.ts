import { describe, expect, it } from "vitest";

import type { GameErrorRecord } from "../../api/instances";
import { analysisReducer, isRequestId, newRequestId, NO_ANALYSIS, type Analysis } from "./ai_analysis";

const record = (summary: string): GameErrorRecord => ({
  token: "t",
  instance_id: "i",
  instance_name: "生存",
  code: 1,
  started_at: 0,
  created_at: 0,
  title: "游戏异常结束",
  summary,
  findings: [{ title: "可能原因", detail: "缺少前置", evidence: "" }],
  suggestions: [],
  logs: [],
  analysis_kind: "ai",
});

describe("AI analysis request identifiers", () => {
  it("are 8-4-4-4-12 lower-case hex, version 4, different each time", () => {
    const ids = Array.from({ length: 50 }, () => newRequestId());
    for (const id of ids) {
      expect(isRequestId(id), id).toBe(true);
      expect(id[14]).toBe("4");
      expect("89ab").toContain(id[19]);
    }
    expect(new Set(ids).size).toBe(ids.length);
  });

  it("are built from the random bytes given", () => {
    expect(newRequestId((bytes) => bytes.fill(0xff))).toBe("ffffffff-ffff-4fff-bfff-ffffffffffff");
    expect(newRequestId((bytes) => bytes.fill(0))).toBe("00000000-0000-4000-8000-000000000000");
  });

  it.each(["", "ffffffff-ffff-4fff-bfff-fffffffffff", "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF", "gfffffff-ffff-4fff-bfff-ffffffffffff", "ffffffffffff4fffbfffffffffffffff"])(
    "refuses %j",
    (text) => expect(isRequestId(text)).toBe(false),
  );
});

describe("one AI analysis", () => {
  const run = (...actions: Parameters<typeof analysisReducer>[1][]) => actions.reduce<Analysis>(analysisReducer, NO_ANALYSIS);

  it("runs, then shows the core's record", () => {
    expect(run({ type: "start", requestId: "a" })).toEqual({ state: "running", requestId: "a", cancelling: false });
    expect(run({ type: "start", requestId: "a" }, { type: "answered", requestId: "a", record: record("缺少前置") })).toEqual({
      state: "done",
      record: record("缺少前置"),
    });
  });

  it("cancels: waits for the core, whose refusal ends it plainly", () => {
    const cancelling = run({ type: "start", requestId: "a" }, { type: "cancel" });
    expect(cancelling).toEqual({ state: "running", requestId: "a", cancelling: true });
    expect(analysisReducer(cancelling, { type: "refused", requestId: "a", message: "已取消 AI 分析" })).toEqual({ state: "failed", message: "已取消 AI 分析" });
    // The cancel itself refused: the analysis goes on and can be cancelled again.
    expect(analysisReducer(cancelling, { type: "cancel-refused" })).toEqual({ state: "running", requestId: "a", cancelling: false });
  });

  it("ignores answers of a request that is not the running one", () => {
    const running = run({ type: "start", requestId: "a" });
    expect(analysisReducer(running, { type: "answered", requestId: "b", record: record("x") })).toBe(running);
    expect(analysisReducer(running, { type: "refused", requestId: "b", message: "x" })).toBe(running);
    expect(analysisReducer(NO_ANALYSIS, { type: "answered", requestId: "a", record: record("x") })).toBe(NO_ANALYSIS);
  });

  it("starts no second request while one runs, and starts again after a refusal or an answer", () => {
    const running = run({ type: "start", requestId: "a" });
    expect(analysisReducer(running, { type: "start", requestId: "b" })).toBe(running);
    const failed = analysisReducer(running, { type: "refused", requestId: "a", message: "AI 分析连接失败，请稍后重试。" });
    expect(analysisReducer(failed, { type: "start", requestId: "b" })).toEqual({ state: "running", requestId: "b", cancelling: false });
    const done = analysisReducer(running, { type: "answered", requestId: "a", record: record("x") });
    expect(analysisReducer(done, { type: "start", requestId: "c" })).toMatchObject({ state: "running", requestId: "c" });
  });
});
