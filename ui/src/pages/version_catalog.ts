// The version catalogue as the versions page shows it. The cached answer is
// passed on unchanged by the core, so anything may arrive here: entries
// without a usable id are dropped, entries without a group (the built-in
// short list) count as releases.

export type VersionGroup = "release" | "preview" | "snapshot" | "april" | "legacy";

export const GROUP_ORDER: VersionGroup[] = ["release", "preview", "snapshot", "april", "legacy"];

export const GROUP_LABELS: Record<VersionGroup, string> = {
  release: "正式版",
  preview: "预览版",
  snapshot: "快照",
  april: "愚人节版",
  legacy: "远古版",
};

export interface VersionEntry {
  id: string;
  group: VersionGroup;
  releaseTime: string | null;
}

export interface Catalog {
  latest: string | null;
  latestSnapshot: string | null;
  fetched: number | null;
  builtIn: boolean;
  entries: VersionEntry[];
}

function isGroup(value: unknown): value is VersionGroup {
  return typeof value === "string" && (GROUP_ORDER as string[]).includes(value);
}

function text(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

export function readCatalog(value: unknown): Catalog {
  const object = value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  const list = Array.isArray(object.versions) ? object.versions : [];
  const seen = new Set<string>();
  const entries: VersionEntry[] = [];
  for (const item of list) {
    if (!item || typeof item !== "object") continue;
    const member = item as Record<string, unknown>;
    const id = text(member.id);
    if (!id || seen.has(id)) continue;
    seen.add(id);
    entries.push({ id, group: isGroup(member.group) ? member.group : "release", releaseTime: text(member.release_time) });
  }
  return {
    latest: text(object.latest),
    latestSnapshot: text(object.latest_snapshot),
    fetched: typeof object.fetched === "number" ? object.fetched : null,
    builtIn: object.seed === true,
    entries,
  };
}

export interface VersionFilter {
  query: string;
  groups: ReadonlySet<VersionGroup>;
}

/** Entries that pass the filter, grouped in display order; empty groups left out. */
export function groupVersions(entries: VersionEntry[], filter: VersionFilter): { group: VersionGroup; entries: VersionEntry[] }[] {
  const query = filter.query.trim().toLowerCase();
  const result: { group: VersionGroup; entries: VersionEntry[] }[] = [];
  for (const group of GROUP_ORDER) {
    if (!filter.groups.has(group)) continue;
    const matching = entries.filter((entry) => entry.group === group && (query === "" || entry.id.toLowerCase().includes(query)));
    if (matching.length > 0) result.push({ group, entries: matching });
  }
  return result;
}
