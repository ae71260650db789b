// One AI analysis of a failure record: asked under a fresh request
// identifier, cancellable by it, ended by the core's record or its refusal.
import type { GameErrorRecord } from "../../api/instances";

export type Analysis =
  | { state: "idle" }
  | { state: "running"; requestId: string; cancelling: boolean }
  | { state: "done"; record: GameErrorRecord }
  | { state: "failed"; message: string };

export type AnalysisAction =
  | { type: "start"; requestId: string }
  | { type: "cancel" }
  | { type: "answered"; requestId: string; record: GameErrorRecord }
  | { type: "refused"; requestId: string; message: string }
  | { type: "cancel-refused" };

export const NO_ANALYSIS: Analysis = { state: "idle" };

const REQUEST_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

export function isRequestId(text: string): boolean {
  return REQUEST_ID.test(text);
}

/** A random (version 4) UUID; built from getRandomValues, which every page context has. */
export function newRequestId(fill: (bytes: Uint8Array) => Uint8Array = (bytes) => crypto.getRandomValues(bytes)): string {
  const bytes = fill(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes].map((byte) => byte.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

const current = (analysis: Analysis, requestId: string) => analysis.state === "running" && analysis.requestId === requestId;

export function analysisReducer(analysis: Analysis, action: AnalysisAction): Analysis {
  switch (action.type) {
    case "start":
      // One analysis at a time from this panel.
      return analysis.state === "running" ? analysis : { state: "running", requestId: action.requestId, cancelling: false };
    case "cancel":
      return analysis.state === "running" ? { ...analysis, cancelling: true } : analysis;
    case "cancel-refused":
      // The analysis goes on; its own answer still ends it.
      return analysis.state === "running" ? { ...analysis, cancelling: false } : analysis;
    case "answered":
      return current(analysis, action.requestId) ? { state: "done", record: action.record } : analysis;
    case "refused":
      return current(analysis, action.requestId) ? { state: "failed", message: action.message } : analysis;
  }
}
