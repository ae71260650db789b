// The snapshot list as the page shows it, from the index answer (which the
// service shapes: anything that is not a snapshot object is passed over).
import type { BackupSnapshot } from "../../api/backup";

export interface SnapshotRow {
  id: string;
  world: string | null;
  instance: string | null;
  fileCount: number | null;
  skipped: number | null;
  error: string | null;
}

const text = (value: unknown) => (typeof value === "string" ? value : null);
const count = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : null);

export function snapshotRows(answer: { snapshots?: unknown } | null): SnapshotRow[] {
  const list = answer?.snapshots;
  if (!Array.isArray(list)) return [];
  const rows: SnapshotRow[] = [];
  for (const item of list as unknown[]) {
    if (item === null || typeof item !== "object" || Array.isArray(item)) continue;
    const entry = item as BackupSnapshot;
    const id = text(entry.id);
    if (!id) continue;
    rows.push({
      id,
      world: text(entry.world),
      instance: text(entry.instance),
      fileCount: count(entry.file_count),
      skipped: count(entry.skipped),
      error: text(entry.error),
    });
  }
  return rows;
}

export function snapshotTitle(row: SnapshotRow): string {
  return row.world ?? "无法读取的备份";
}
