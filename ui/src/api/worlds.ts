// The world commands of the core and the shapes of their answers.
import { invoke } from "./channel";

export interface RuleEntry {
  key: string;
  value: string;
  kind: "bool" | "number";
}

export interface WorldEntry {
  folder: string;
  name: string;
  icon: string | null;
  allow_commands: boolean;
  last_played: number;
  rules: RuleEntry[];
  error: string | null;
}

export interface TrashEntry {
  id: string;
  original?: unknown;
  [key: string]: unknown;
}

export interface ImportCandidate {
  prefix: string;
  name: string;
}

export interface ImportInspection {
  kind: "folder" | "zip";
  candidates: ImportCandidate[];
  files: number;
  bytes: number;
}

export interface Bounds {
  min_x: number;
  max_x: number;
  min_y: number;
  max_y: number;
  min_z: number;
  max_z: number;
}

export type ExportFormat = "zip" | "schem" | "obj";
export type DimensionId = "overworld" | "nether" | "end";

export interface ExportLimits {
  zip_horizontal: number;
  max_horizontal: number;
  max_height: number;
  schem: number;
  obj: number;
}

export interface ExportInfo {
  data_version: number;
  spawn_x: number;
  spawn_y: number;
  spawn_z: number;
  min_y: number;
  max_y: number;
  dimensions: { id: DimensionId; name: string }[];
  limits: ExportLimits;
}

export interface MapPreview {
  image: string;
  min_x: number;
  min_z: number;
  span: number;
  known_chunks: number;
  highest_y: number | null;
}

export interface ExportRequest {
  id: string;
  name: string;
  format: ExportFormat;
  dimension: DimensionId;
  bounds: Bounds | null;
  destination: string;
}

export interface ContentEntry {
  name: string;
  size: number;
  enabled: boolean;
  modified: number;
}

export const listWorlds = (id: string) => invoke<WorldEntry[]>("list_worlds", { id });
export const saveWorldRules = (id: string, name: string, changes: Record<string, string>) =>
  invoke<null>("save_world_rules", { id, name, changes });
export const moveWorld = (id: string, name: string, destination: string) => invoke<string>("move_world", { id, name, destination });
export const deleteWorld = (id: string, name: string) => invoke<string>("delete_world", { id, name });
export const listTrash = () => invoke<TrashEntry[]>("list_trash");
export const restoreTrash = (id: string) => invoke<null>("restore_trash", { id });
export const deleteScreenshot = (id: string, name: string) => invoke<string>("delete_screenshot", { id, name });
export const listScreenshots = (id: string) =>
  invoke<{ items: ContentEntry[] }>("instance_content", { id, kind: "screenshots" }).then((listing) => listing.items);
export const openScreenshot = (id: string, name: string) => invoke<null>("content_open", { id, kind: "screenshots", name });
export const importInspect = (source: string) => invoke<ImportInspection>("world_import_inspect", { source });
export const importStart = (id: string, source: string, prefix: string) =>
  invoke<string>("world_import_start", { request: { id, source, prefix } });
export const exportInfo = (id: string, name: string) => invoke<ExportInfo>("world_export_info", { id, name });
export const exportPreview = (id: string, name: string, dimensionId: DimensionId, centerX: number, centerZ: number, span: number) =>
  invoke<MapPreview>("world_export_preview", { id, name, dimensionId, centerX, centerZ, span });
export const exportStart = (request: ExportRequest) => {
  const { bounds, ...rest } = request;
  return invoke<string>("world_export_start", { request: bounds ? { ...rest, bounds } : rest });
};
