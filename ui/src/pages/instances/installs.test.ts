import { describe, expect, it } from "vitest";

import type { JobProgress } from "../../api/types";
import { NO_INSTALLS, settledBy, withInstalled, withStarted, withoutFailure, type PendingInstall } from "./installs";

const install = (jobId: string): PendingInstall => ({ jobId, name: `实例 ${jobId}`, version: "1.20.1", loader: "Fabric", memoryMb: 0 });
const job = (id: string, over: Partial<JobProgress> = {}): JobProgress => ({ id, label: "下载", current: 0, total: 1, done: false, error: null, steps: [], ...over });

describe("installing cards", () => {
  it("stay while their job runs and go when the instance exists", () => {
    let state = withStarted(withStarted(NO_INSTALLS, install("a")), install("b"));
    state = settledBy(state, [job("a"), job("b", { current: 1 })]);
    expect(state.pending.map((item) => item.jobId)).toEqual(["a", "b"]);
    state = withInstalled(state, "a");
    expect(state.pending.map((item) => item.jobId)).toEqual(["b"]);
    expect(withInstalled(state, "unknown")).toBe(state);
  });

  it("turn into the job's error when it fails, and the error can be put away", () => {
    let state = withStarted(NO_INSTALLS, install("a"));
    state = settledBy(state, [job("a", { done: true, error: "下载失败：校验值不符" }), job("other", { done: true, error: "x" })]);
    expect(state.pending).toEqual([]);
    expect(state.failed).toEqual([{ jobId: "a", name: "实例 a", error: "下载失败：校验值不符" }]);
    expect(withoutFailure(state, "a").failed).toEqual([]);
  });

  it("go without an error when the job ends well before the instance event is seen", () => {
    const state = settledBy(withStarted(NO_INSTALLS, install("a")), [job("a", { done: true })]);
    expect(state).toEqual({ pending: [], failed: [] });
  });

  it("are not doubled when the same job is announced again", () => {
    const state = withStarted(withStarted(NO_INSTALLS, install("a")), { ...install("a"), name: "改名" });
    expect(state.pending).toEqual([{ ...install("a"), name: "改名" }]);
  });
});
