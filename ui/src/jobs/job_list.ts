// Jobs as the panel shows them, built from the "job-progress" events alone.
import type { JobProgress } from "../api/types";

export interface JobView extends JobProgress {
  cancelling: boolean;
}

/** Applies one event: newest job first; a later event of a job replaces its view. */
export function applyProgress(jobs: JobView[], event: JobProgress): JobView[] {
  const previous = jobs.find((job) => job.id === event.id);
  const view: JobView = {
    ...event,
    steps: Array.isArray(event.steps) ? event.steps : [],
    cancelling: (previous?.cancelling ?? false) && !event.done,
  };
  if (!previous) return [view, ...jobs];
  return jobs.map((job) => (job.id === event.id ? view : job));
}

export function isJobProgress(value: unknown): value is JobProgress {
  if (!value || typeof value !== "object") return false;
  const v = value as Record<string, unknown>;
  return typeof v.id === "string" && typeof v.label === "string" && typeof v.done === "boolean";
}

// A running job is never shown as whole, and its running step never as finished:
// the counts the core sends stay at "5 / 5" while a later step still works.
const RUNNING_CAP = 0.99;
const STEP_CAP = 0.95;

const clamp = (value: number, high: number) => Math.min(high, Math.max(0, value));

/**
 * The share of the work done, from 0 to 1, or null while nothing measures it
 * (a busy bar then). With steps, each step weighs the same and the counts
 * measure the running one; without, the counts measure the whole job. Only a
 * finished job reaches 1.
 */
export function jobShare(job: JobProgress): number | null {
  if (job.done) return 1;
  const counted = job.total > 0 ? clamp(job.current / job.total, 1) : null;
  const steps = Array.isArray(job.steps) ? job.steps : [];
  if (steps.length === 0) return counted === null ? null : clamp(counted, RUNNING_CAP);
  const finished = steps.filter((step) => step.status === "completed" || step.status === "failed").length;
  const running = steps.some((step) => step.status === "running");
  const within = running && counted !== null ? clamp(counted, STEP_CAP) : 0;
  if (finished === 0 && within === 0 && counted === null) return null;
  return clamp((finished + within) / steps.length, RUNNING_CAP);
}

/** Whether the counts are worth showing beside the bar: not while they already read whole. */
export function showsCounts(job: JobProgress): boolean {
  return !job.done && job.total > 0 && job.current < job.total;
}

export const STEP_STATUS_LABELS: Record<string, string> = {
  pending: "等待中",
  running: "进行中",
  completed: "已完成",
  failed: "失败",
};
