// The AI's picks for an instance as the catalogue shows them: each a hit
// with the reason the service gave, and the service's one-line summary.
import type { RecommendAnswer } from "../../api/catalog";
import type { LocalMod } from "../../api/content";
import { hitView, type HitView } from "./catalog_search";

export interface Pick extends HitView {
  reason: string;
}

export interface Picks {
  summary: string;
  picks: Pick[];
  installed: LocalMod[] | null;
}

export type RecommendState = { state: "idle" } | { state: "asking" } | { state: "ready"; picks: Picks } | { state: "failed"; message: string };

const text = (value: unknown) => (typeof value === "string" ? value : "");

/** The answer as the panel shows it; hits naming no project cannot be installed and are left out. */
export function readPicks(answer: RecommendAnswer): Picks {
  const hits = Array.isArray(answer.hits) ? answer.hits : [];
  const picks = hits.flatMap((hit): Pick[] => {
    if (!hit || typeof hit !== "object") return [];
    const view = hitView(hit);
    return view ? [{ ...view, reason: text((hit as { recommendation_reason?: unknown }).recommendation_reason) }] : [];
  });
  return { summary: text(answer.summary), picks, installed: Array.isArray(answer.installed) ? (answer.installed as LocalMod[]) : null };
}
