// The export dialog's selection box: a first box around the spawn, its size
// against the limits the core reported, and its place on the map preview.
import type { Bounds, ExportFormat, ExportInfo, MapPreview } from "../../api/worlds";

export interface SelectionSize {
  width: number;
  height: number;
  length: number;
  blocks: number;
}

const SIDE = 32;

/** A 32-block cube around the spawn, kept inside the save's height range. */
export function defaultBounds(info: Pick<ExportInfo, "spawn_x" | "spawn_y" | "spawn_z" | "min_y" | "max_y">): Bounds {
  const low = Math.max(info.min_y, Math.min(info.spawn_y - 8, info.max_y - SIDE + 1));
  return {
    min_x: info.spawn_x - SIDE / 2,
    max_x: info.spawn_x + SIDE / 2 - 1,
    min_y: low,
    max_y: Math.min(info.max_y, low + SIDE - 1),
    min_z: info.spawn_z - SIDE / 2,
    max_z: info.spawn_z + SIDE / 2 - 1,
  };
}

/** The box's size, or null while a minimum lies above its maximum. */
export function selectionSize(bounds: Bounds): SelectionSize | null {
  const width = bounds.max_x - bounds.min_x + 1;
  const height = bounds.max_y - bounds.min_y + 1;
  const length = bounds.max_z - bounds.min_z + 1;
  if (width < 1 || height < 1 || length < 1) return null;
  return { width, height, length, blocks: width * height * length };
}

/** Whether the core's limits for the format admit a box of this size. */
export function withinLimits(size: SelectionSize, format: ExportFormat, limits: ExportInfo["limits"]): boolean {
  if (format === "zip") return size.width <= limits.zip_horizontal && size.length <= limits.zip_horizontal;
  const most = format === "obj" ? limits.obj : limits.schem;
  return (
    size.width <= limits.max_horizontal && size.length <= limits.max_horizontal && size.height <= limits.max_height && size.blocks <= most
  );
}

/** The box moved so that its horizontal centre is the given block; its size stays. */
export function recentre(bounds: Bounds, x: number, z: number): Bounds {
  const width = bounds.max_x - bounds.min_x;
  const length = bounds.max_z - bounds.min_z;
  const min_x = x - Math.floor(width / 2);
  const min_z = z - Math.floor(length / 2);
  return { ...bounds, min_x, max_x: min_x + width, min_z, max_z: min_z + length };
}

/** The block under a point of the preview image drawn `shown` pixels wide. */
export function blockAtPoint(preview: Pick<MapPreview, "min_x" | "min_z" | "span">, px: number, py: number, shown: number): { x: number; z: number } {
  const clamp = (v: number) => Math.min(preview.span - 1, Math.max(0, Math.floor((v / shown) * preview.span)));
  return { x: preview.min_x + clamp(px), z: preview.min_z + clamp(py) };
}

/** The box's outline over the preview in percent of its side, clipped to the picture; null when outside. */
export function overlayRect(bounds: Bounds, preview: Pick<MapPreview, "min_x" | "min_z" | "span">): { left: number; top: number; width: number; height: number } | null {
  const left = Math.max(bounds.min_x, preview.min_x);
  const right = Math.min(bounds.max_x + 1, preview.min_x + preview.span);
  const top = Math.max(bounds.min_z, preview.min_z);
  const bottom = Math.min(bounds.max_z + 1, preview.min_z + preview.span);
  if (right <= left || bottom <= top) return null;
  const pct = (v: number) => (v / preview.span) * 100;
  return { left: pct(left - preview.min_x), top: pct(top - preview.min_z), width: pct(right - left), height: pct(bottom - top) };
}
