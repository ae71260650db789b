// The file-drop and other-launcher import commands of the core, with the
// shapes of their answers and events.
import { invoke } from "./channel";

export type DropKind = "jar" | "mrpack" | "zip" | "address";

export interface DropTarget {
  id: string;
  name: string;
  loader: string;
  version: string;
  compatible: boolean;
  reason: string;
}

export interface DropInspection {
  token: string;
  kind: DropKind;
  name: string;
  description: string;
  unknown_jar: boolean;
  targets: DropTarget[];
}

export interface Candidate {
  key: string;
  name: string;
  version: string;
  loader: string;
  root: string;
  game_dir: string;
  reference_allowed: boolean;
  ready: boolean;
  already_added: boolean;
  reason: string | null;
}

export interface ExternalScan {
  items: Candidate[];
  notice: string;
}

export type ImportMode = "copy" | "reference";

export const dropInspect = (path: string) => invoke<DropInspection>("drop_inspect", { path });
export const dropDiscard = (tokens: string[]) => invoke<null>("drop_discard", { tokens });
export const dropInstallJars = (tokens: string[], id: string, allowUnknown: boolean) =>
  invoke<number>("drop_install_jars", { tokens, id, allowUnknown });
/** Answers the id of the install's job. */
export const dropInstallPack = (token: string) => invoke<string>("drop_install_pack", { token });
export const scanExternalInstances = (source?: string) =>
  invoke<ExternalScan>("scan_external_instances", source === undefined ? {} : { source });
/** Answers the id of the import's job. */
export const importExternalInstances = (keys: string[], mode: ImportMode) =>
  invoke<string>("import_external_instances", { request: { keys, mode } });

/** The "files-dropped" payload: the dropped paths. */
export function droppedPaths(payload: unknown): string[] | null {
  if (!payload || typeof payload !== "object") return null;
  const paths = (payload as { paths?: unknown }).paths;
  if (!Array.isArray(paths) || !paths.every((path) => typeof path === "string")) return null;
  return paths;
}
