// The schematic commands of the core and the shapes of their answers.
import { invoke } from "./channel";

export type SchematicFormat = "schem" | "schematic" | "litematic";

export interface SchematicItem {
  name: string;
  bytes: number;
  modified: number;
  format: SchematicFormat;
  signature: string;
  previewable: boolean;
  reason: string | null;
}

export interface SchematicListLimits {
  max_file_bytes: number;
  max_preview_bytes: number;
  max_volume: number;
  max_blocks: number;
  max_faces: number;
  thumbnail_max_volume: number;
  thumbnail_max_bytes: number;
}

export interface SchematicList {
  items: SchematicItem[];
  running: boolean;
  folder: string;
  limits: SchematicListLimits;
}

export interface SchematicImport {
  imported: number;
  names: string[];
  errors: string[];
}

export interface SchematicThumbnail {
  name: string;
  signature: string;
  format: string;
  dimensions: [number, number, number] | null;
  blocks: number | null;
  thumbnail_data_url: string;
  previewable: boolean;
  reason: string | null;
}

export type MeshFormat = "xyz-rgba16" | "xyz-uv-rgba24";

export interface SchematicPreview {
  name: string;
  signature: string;
  format: string;
  dimensions: [number, number, number];
  blocks: number;
  faces: number;
  vertex_count: number;
  mesh_base64: string;
  warning: string;
  mesh_format: MeshFormat;
  texture_data_url: string | null;
  precise: boolean;
  limits: Record<string, number>;
}

export const schematicList = (id: string) => invoke<SchematicList>("schematic_list", { id });
export const schematicImport = (id: string, paths: string[]) => invoke<SchematicImport>("schematic_import", { id, paths });
export const schematicDelete = (id: string, name: string) => invoke<null>("schematic_delete", { id, name });
export const schematicThumbnail = (id: string, name: string) => invoke<SchematicThumbnail>("schematic_thumbnail", { id, name });
export const schematicPreview = (id: string, name: string, precise: boolean) =>
  invoke<SchematicPreview>("schematic_preview", { id, name, precise });
