import { describe, expect, it } from "vitest";

import type { JobProgress } from "../api/types";
import { applyProgress, fraction, isJobProgress } from "./job_list";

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

describe("fraction", () => {
  it.each([
    [0, 0, null],
    [3, 4, 0.75],
    [9, 4, 1],
  ])("%d of %d", (current, total, expected) => {
    expect(fraction(event({ current, total }))).toBe(expected);
  });
});

describe("isJobProgress", () => {
  it("accepts the event shape and refuses others", () => {
    expect(isJobProgress(event({}))).toBe(true);
    expect(isJobProgress(null)).toBe(false);
    expect(isJobProgress({ id: "a", label: "x" })).toBe(false);
  });
});
