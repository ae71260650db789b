import { describe, expect, it } from "vitest";

import type { JobProgress } from "../api/types";
import { applyProgress, isJobProgress, jobShare, showsCounts } from "./job_list";

const event = (over: Partial<JobProgress>): JobProgress => ({
  id: "a",
  label: "下载",
  current: 0,
  total: 1,
  done: false,
  error: null,
  steps: [],
  ...over,
});

describe("applyProgress", () => {
  it("puts new jobs first and replaces a job's view in place", () => {
    let jobs = applyProgress([], event({ id: "a" }));
    jobs = applyProgress(jobs, event({ id: "b" }));
    expect(jobs.map((j) => j.id)).toEqual(["b", "a"]);
    jobs = applyProgress(jobs, event({ id: "a", current: 5, total: 10, steps: [{ label: "下载", status: "running" }] }));
    expect(jobs.map((j) => j.id)).toEqual(["b", "a"]);
    expect(jobs[1]).toMatchObject({ current: 5, total: 10, steps: [{ label: "下载", status: "running" }] });
  });

  it("keeps a requested cancel until the job's last event", () => {
    let jobs = applyProgress([], event({}));
    jobs = jobs.map((j) => ({ ...j, cancelling: true }));
    jobs = applyProgress(jobs, event({ current: 1 }));
    expect(jobs[0].cancelling).toBe(true);
    jobs = applyProgress(jobs, event({ done: true, error: "已取消" }));
    expect(jobs[0]).toMatchObject({ cancelling: false, done: true, error: "已取消" });
  });
});

describe("jobShare", () => {
  const steps = (...statuses: string[]) => statuses.map((status, index) => ({ label: `步骤 ${index}`, status }));

  it.each([
    ["no measure yet", event({ current: 0, total: 0 }), null],
    ["counts without steps", event({ current: 3, total: 4 }), 0.75],
    ["counts past the total, still running", event({ current: 9, total: 4 }), 0.99],
    ["first of three steps half done", event({ current: 50, total: 100, steps: steps("running", "pending", "pending") }), 0.5 / 3],
    // The install's counts read 5 / 5 while Java is prepared in the second step.
    ["counts whole, later step running", event({ current: 5, total: 5, steps: steps("completed", "running", "pending") }), 1.95 / 3],
    ["every step closed, event not final", event({ current: 1, total: 1, steps: steps("completed", "completed") }), 0.99],
    ["steps without counts", event({ current: 0, total: 0, steps: steps("completed", "running", "pending", "pending") }), 0.25],
    ["nothing started", event({ current: 0, total: 0, steps: steps("pending", "pending") }), null],
    ["finished", event({ current: 0, total: 1, done: true, steps: steps("completed", "completed") }), 1],
    ["failed is over too", event({ done: true, error: "失败", steps: steps("failed", "pending") }), 1],
  ])("%s", (_, job, expected) => {
    const share = jobShare(job);
    if (expected === null) expect(share).toBeNull();
    else expect(share).toBeCloseTo(expected, 6);
  });

  it("never reads whole before the last event, whatever the counts", () => {
    for (const current of [0, 1, 5, 6, 100])
      for (const statuses of [[], ["running"], ["completed", "running"], ["completed", "completed"]])
        expect(jobShare(event({ current, total: 5, steps: steps(...statuses) })) ?? 0).toBeLessThan(1);
  });
});

describe("showsCounts", () => {
  it.each([
    [42, 120, false, true],
    [5, 5, false, false],
    [0, 1, false, true],
    [0, 0, false, false],
    [3, 10, true, false],
  ])("%d / %d, done %s", (current, total, done, shown) => {
    expect(showsCounts(event({ current, total, done }))).toBe(shown);
  });
});

describe("isJobProgress", () => {
  it("accepts the event shape and refuses others", () => {
    expect(isJobProgress(event({}))).toBe(true);
    expect(isJobProgress(null)).toBe(false);
    expect(isJobProgress({ id: "a", label: "x" })).toBe(false);
  });
});
