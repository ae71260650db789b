// The other-launcher import dialog's choices as data: which candidates may be
// chosen (ready ones, at most ten) and whether they may be referenced in
// place or must be copied.
import type { Candidate, ImportMode } from "../../api/import";

export const MAX_CANDIDATES = 10;
export const STALE_SCAN = "扫描结果已过期，请重新扫描。";

/** Adds or removes a candidate; a candidate that is not ready is never chosen, and at most ten are. */
export function toggleCandidate(selected: string[], candidate: Candidate): string[] {
  if (selected.includes(candidate.key)) return selected.filter((key) => key !== candidate.key);
  if (!candidate.ready || selected.length >= MAX_CANDIDATES) return selected;
  return [...selected, candidate.key];
}

/** Referencing in place is allowed only when every chosen candidate allows it. */
export function referenceAllowed(selected: string[], candidates: Candidate[]): boolean {
  const chosen = candidates.filter((candidate) => selected.includes(candidate.key));
  return chosen.every((candidate) => candidate.reference_allowed);
}

/** The mode to send: a reference the selection forbids falls back to a copy. */
export function effectiveMode(mode: ImportMode, selected: string[], candidates: Candidate[]): ImportMode {
  return mode === "reference" && !referenceAllowed(selected, candidates) ? "copy" : mode;
}

export const canImport = (selected: string[]) => selected.length >= 1 && selected.length <= MAX_CANDIDATES;

/** Keeps only the chosen keys a new scan still lists as ready. */
export function keepAfterScan(selected: string[], candidates: Candidate[]): string[] {
  return selected.filter((key) => candidates.some((candidate) => candidate.key === key && candidate.ready));
}

/** The candidates of several scans (the default places, a chosen folder), each key once, in order. */
export function mergeCandidates(...lists: Candidate[][]): Candidate[] {
  const seen = new Set<string>();
  const merged: Candidate[] = [];
  for (const list of lists) {
    for (const candidate of list) {
      if (seen.has(candidate.key)) continue;
      seen.add(candidate.key);
      merged.push(candidate);
    }
  }
  return merged;
}
