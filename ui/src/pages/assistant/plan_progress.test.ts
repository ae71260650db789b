import { describe, expect, it } from "vitest";

import type { PlanAction } from "../../api/assistant";
import type { JobStep } from "../../api/types";
import { planProgress } from "./plan_progress";

const install: PlanAction = { kind: "install", name: "新世界", version: "1.20.1" };
const launch: PlanAction = { kind: "launch", instance_id: "new" };
const scan: PlanAction = { kind: "scan_external", path: "/p" };

const steps = (...statuses: string[]): JobStep[] => statuses.map((status, index) => ({ label: `s${index}`, status }));

describe("a plan's rows from its job steps", () => {
  it.each<[string, PlanAction[], JobStep[], string[], string | null]>([
    ["nothing started", [install, launch], steps("pending", "pending", "pending", "pending"), ["pending", "pending"], null],
    ["the install's first step running", [install, launch], steps("running", "pending", "pending", "pending"), ["running", "pending"], null],
    ["the install between its steps", [install, launch], steps("completed", "pending", "pending", "pending"), ["running", "pending"], null],
    ["the install done, the launch running", [install, launch], steps("completed", "completed", "completed", "running"), ["completed", "running"], null],
    ["the install failed on Java", [install, launch], steps("completed", "failed", "pending", "pending"), ["failed", "pending"], null],
    ["all done", [install, launch], steps("completed", "completed", "completed", "completed"), ["completed", "completed"], null],
    ["a scan with the AI reading after it", [scan], steps("completed", "running"), ["completed"], "running"],
    ["a scan whose reading failed", [scan], steps("failed", "failed"), ["failed"], "failed"],
    ["a step the page does not know counts as pending", [scan], steps("paused"), ["pending"], null],
    // Events may come before the job lists every step.
    ["fewer steps than actions", [install, launch], steps("running"), ["running", "pending"], null],
  ])("%s", (_, actions, jobSteps, rows, followup) => {
    const progress = planProgress(actions, jobSteps);
    expect(progress.rows).toEqual(rows);
    expect(progress.followup?.status ?? null).toBe(followup);
  });

  it("names the appended step as the job does", () => {
    const progress = planProgress([scan], [{ label: "只读扫描来源实例", status: "completed" }, { label: "AI 分析执行回执", status: "running" }]);
    expect(progress.followup).toEqual({ label: "AI 分析执行回执", status: "running" });
  });
});
