import { describe, expect, it } from "vitest";

import type { Candidate } from "../../api/import";
import { canImport, effectiveMode, keepAfterScan, mergeCandidates, referenceAllowed, toggleCandidate } from "./candidate_selection";

const candidate = (key: string, changes: Partial<Candidate> = {}): Candidate => ({
  key,
  name: key,
  version: "1.20.1",
  loader: "原版",
  root: "/home/u/.minecraft",
  game_dir: "/home/u/.minecraft",
  reference_allowed: true,
  ready: true,
  already_added: false,
  reason: null,
  ...changes,
});

describe("candidate selection", () => {
  it("chooses ready candidates only, at most ten", () => {
    const broken = candidate("broken", { ready: false, reason: "缺少核心 JAR" });
    expect(toggleCandidate([], broken)).toEqual([]);
    let selected: string[] = [];
    for (let i = 0; i < 11; i += 1) selected = toggleCandidate(selected, candidate(`c${i}`));
    expect(selected).toHaveLength(10);
    expect(canImport(selected)).toBe(true);
    expect(toggleCandidate(selected, candidate("c0"))).not.toContain("c0");
    expect(canImport([])).toBe(false);
  });

  it("allows a reference only when every chosen one allows it", () => {
    const all = [candidate("plain"), candidate("isolated", { reference_allowed: false })];
    expect(referenceAllowed(["plain"], all)).toBe(true);
    expect(referenceAllowed(["plain", "isolated"], all)).toBe(false);
    expect(effectiveMode("reference", ["plain", "isolated"], all)).toBe("copy");
    expect(effectiveMode("reference", ["plain"], all)).toBe("reference");
    expect(effectiveMode("copy", ["plain"], all)).toBe("copy");
  });

  it("keeps choices a new scan still offers, and merges scans by key", () => {
    const fresh = [candidate("a"), candidate("b", { ready: false })];
    expect(keepAfterScan(["a", "b", "gone"], fresh)).toEqual(["a"]);
    expect(mergeCandidates([candidate("a"), candidate("b")], [candidate("b"), candidate("c")]).map((c) => c.key)).toEqual([
      "a",
      "b",
      "c",
    ]);
  });
});
