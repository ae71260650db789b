// A running plan's rows read from its job: the job lists every action's
// steps one after another (an install or an import has three), and a run that
// asks the AI about its receipts gains one more step at the end.
import type { PlanAction } from "../../api/assistant";
import type { JobStep } from "../../api/types";
import { stepLabels } from "./plan_rows";

export type RowStatus = "pending" | "running" | "completed" | "failed";

export interface PlanProgress {
  rows: RowStatus[];
  /** The step the run appended after the actions (the AI reading the receipts), if any. */
  followup: { label: string; status: RowStatus } | null;
}

const known = (status: string): RowStatus =>
  status === "running" || status === "completed" || status === "failed" ? status : "pending";

/** One action's status from its own steps. */
function rowStatus(steps: RowStatus[]): RowStatus {
  if (steps.length === 0) return "pending";
  if (steps.includes("failed")) return "failed";
  if (steps.every((status) => status === "completed")) return "completed";
  if (steps.includes("running") || steps.includes("completed")) return "running";
  return "pending";
}

export function planProgress(actions: readonly PlanAction[], steps: readonly JobStep[]): PlanProgress {
  const statuses = steps.map((step) => known(step.status));
  let at = 0;
  const rows = actions.map((action) => {
    const count = stepLabels(action.kind).length;
    const own = statuses.slice(at, at + count);
    at += count;
    return rowStatus(own);
  });
  const extra = steps[at];
  return { rows, followup: extra ? { label: extra.label, status: known(extra.status) } : null };
}
