// Catalogue installs as the hits show them: asked, refused by the core, a
// job running its steps, ended with the core's text, and what it added.
import type { LocalMod } from "../../api/content";
import type { JobProgress } from "../../api/types";
import { modTitle } from "./mod_list";

export type InstallRow =
  | { state: "starting" }
  | { state: "running"; job: string; label: string | null }
  | { state: "installed"; job: string; message: string; added: string[] | null }
  | { state: "failed"; message: string };

export interface Installs {
  rows: Record<string, InstallRow>;
  // Events of jobs whose identifier the command has not answered yet: the
  // task may report before the answer arrives.
  early: Record<string, JobProgress>;
}

export const NO_INSTALLS: Installs = { rows: {}, early: {} };

export type InstallAction =
  | { type: "start"; project: string }
  | { type: "refused"; project: string; message: string }
  | { type: "job"; project: string; job: string }
  | { type: "progress"; event: JobProgress }
  | { type: "added"; project: string; added: string[] };

// Enough for every install a page can have started at once.
const EARLY_LIMIT = 32;

function fromEvent(job: string, event: JobProgress): InstallRow {
  if (!event.done) return { state: "running", job, label: event.label };
  if (event.error) return { state: "failed", message: event.error };
  return { state: "installed", job, message: event.label, added: null };
}

export function installReducer(installs: Installs, action: InstallAction): Installs {
  const rows = installs.rows;
  switch (action.type) {
    case "start":
      return { ...installs, rows: { ...rows, [action.project]: { state: "starting" } } };
    case "refused":
      return { ...installs, rows: { ...rows, [action.project]: { state: "failed", message: action.message } } };
    case "job": {
      const early = installs.early[action.job];
      const row = early ? fromEvent(action.job, early) : { state: "running" as const, job: action.job, label: null };
      const { [action.job]: _used, ...rest } = installs.early;
      return { rows: { ...rows, [action.project]: row }, early: rest };
    }
    case "progress": {
      const { event } = action;
      const project = Object.keys(rows).find((key) => {
        const row = rows[key];
        return row.state === "running" && row.job === event.id;
      });
      if (project) return { ...installs, rows: { ...rows, [project]: fromEvent(event.id, event) } };
      // Another job of the launcher, or one of ours that has not been answered yet.
      if (Object.values(rows).some((row) => row.state === "starting")) {
        const early = { ...installs.early, [event.id]: event };
        const ids = Object.keys(early);
        for (const id of ids.slice(0, Math.max(0, ids.length - EARLY_LIMIT))) delete early[id];
        return { ...installs, early };
      }
      return installs;
    }
    case "added": {
      const row = rows[action.project];
      if (row?.state !== "installed") return installs;
      return { ...installs, rows: { ...rows, [action.project]: { ...row, added: action.added } } };
    }
  }
}

/** Whether a hit's install button is to be offered again. */
export function canInstall(row: InstallRow | undefined): boolean {
  return !row || row.state === "failed";
}

/**
 * What an install put in the instance beside the project itself: files that
 * were not there before and belong to another project (its dependencies).
 */
export function addedDependencies(before: LocalMod[], after: LocalMod[], project: string): string[] {
  const had = new Set(before.map((mod) => mod.file));
  return after.filter((mod) => !had.has(mod.file) && mod.project_id !== project).map(modTitle);
}
