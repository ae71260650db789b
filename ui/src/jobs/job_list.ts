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

/** Progress as a fraction from 0 to 1, or null when the job gives no measure. */
export function fraction(job: JobProgress): number | null {
  if (!(job.total > 0)) return null;
  return Math.min(1, Math.max(0, job.current / job.total));
}

export const STEP_STATUS_LABELS: Record<string, string> = {
  pending: "等待中",
  running: "进行中",
  completed: "已完成",
  failed: "失败",
};
