// What the updates page shows of the status and the progress events: one
// phase, its words and a bar. A download the user asked for is reported by
// progress events only; a silent one by the status as well.
import type { UpdatePhase, UpdateProgress, UpdateStatus } from "../../api/updates";

export interface UpdateView {
  phase: UpdatePhase;
  received: number;
  total: number | null;
  error: string | null;
  ready: boolean;
  version: string | null;
}

export const PHASE_TEXT: Record<UpdatePhase, string> = {
  idle: "没有进行中的更新",
  downloading: "正在下载更新",
  verifying: "正在校验更新包",
  ready: "更新包已准备好",
  installing: "正在安装更新",
  restarting: "更新已安装，正在重新启动",
  error: "更新未完成",
};

export function viewOfStatus(status: UpdateStatus): UpdateView {
  const { phase, received, total, error, ready, version } = status;
  return { phase, received, total, error, ready, version };
}

/**
 * A progress event moves the phase and the counts ("idle" after a failed
 * install clears them); a new attempt under way hides the last one's error.
 */
export function applyUpdateProgress(view: UpdateView, progress: UpdateProgress): UpdateView {
  const error = busy(progress.phase) ? null : view.error;
  return { ...view, phase: progress.phase, received: progress.received, total: progress.total, error };
}

/** Percent of the bar, or null when the size is not known (the bar then runs without a fill). */
export function progressPercent(received: number, total: number | null): number | null {
  if (total === null || total <= 0) return null;
  return Math.min(100, Math.max(0, Math.round((received / total) * 100)));
}

export function busy(phase: UpdatePhase): boolean {
  return phase === "downloading" || phase === "verifying" || phase === "installing" || phase === "restarting";
}

export function isUpdateStatus(value: unknown): value is UpdateStatus {
  const v = value as UpdateStatus | null;
  return v !== null && typeof v === "object" && typeof v.phase === "string" && typeof v.received === "number";
}

export function isUpdateProgress(value: unknown): value is UpdateProgress {
  const v = value as UpdateProgress | null;
  return v !== null && typeof v === "object" && typeof v.phase === "string" && typeof v.received === "number";
}

const UNITS = ["B", "KB", "MB", "GB"];

export function byteText(bytes: number): string {
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${value} B` : `${value.toFixed(1)} ${UNITS[unit]}`;
}
