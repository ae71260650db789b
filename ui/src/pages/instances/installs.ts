// Installations started from the new-instance dialog, from the moment the core
// answers their job id until the instance exists (its card then is a normal
// one) or the job ends with an error (the card goes, the error stays shown).
import type { JobProgress } from "../../api/types";

export interface PendingInstall {
  jobId: string;
  name: string;
  /** The game version chosen, e.g. "1.20.1". */
  version: string;
  /** The loader's label, e.g. "Fabric" or "原版". */
  loader: string;
  /** Applied to the instance once it exists. */
  memoryMb: number;
}

export interface FailedInstall {
  jobId: string;
  name: string;
  error: string;
}

export interface InstallsState {
  pending: PendingInstall[];
  failed: FailedInstall[];
}

export const NO_INSTALLS: InstallsState = { pending: [], failed: [] };

export function withStarted(state: InstallsState, install: PendingInstall): InstallsState {
  return { ...state, pending: [...state.pending.filter((item) => item.jobId !== install.jobId), install] };
}

/** The instance of the job exists: its pending card goes. */
export function withInstalled(state: InstallsState, jobId: string): InstallsState {
  if (!state.pending.some((item) => item.jobId === jobId)) return state;
  return { ...state, pending: state.pending.filter((item) => item.jobId !== jobId) };
}

/** Jobs that ended: a failed one's card becomes its error; a finished one's card goes. */
export function settledBy(state: InstallsState, jobs: readonly JobProgress[]): InstallsState {
  const ended = new Map(jobs.filter((job) => job.done).map((job) => [job.id, job]));
  if (!state.pending.some((item) => ended.has(item.jobId))) return state;
  const failed = [...state.failed];
  const pending = state.pending.filter((item) => {
    const job = ended.get(item.jobId);
    if (!job) return true;
    if (job.error) failed.push({ jobId: item.jobId, name: item.name, error: job.error });
    return false;
  });
  return { pending, failed };
}

export function withoutFailure(state: InstallsState, jobId: string): InstallsState {
  return { ...state, failed: state.failed.filter((item) => item.jobId !== jobId) };
}
