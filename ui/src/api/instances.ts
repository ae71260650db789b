// The instance, installation, Java and launch commands of the core and the
// shapes of their answers and events.
import { invoke } from "./channel";
import type { Instance } from "./types";

export interface ImportScan {
  path: string;
  versions: string[];
}

export interface JavaInstallation {
  path: string;
  major: number;
}

export interface Agent {
  name: string;
  file: string;
  enabled: boolean;
  args: string;
}

export type WindowMode = "default" | "maximized" | "fullscreen";

export interface LaunchOptions {
  signature: string;
  window_mode: WindowMode | string;
  auto_language: boolean | null;
  agents: Agent[];
  auto_join: boolean;
  server_address: string;
  java_path: string;
  garbage_collector: string;
}

export type ContentKind = "mods" | "shaders" | "resources" | "screenshots";

export interface Video {
  fov: number;
  render_distance: number;
  simulation_distance: number | null;
  brightness: number;
}

export interface ContentEntry {
  name: string;
  size: number;
  enabled: boolean;
  modified: number;
}

export interface ContentListing {
  mods: boolean;
  shaders: boolean;
  simulation: boolean;
  version: string;
  items: ContentEntry[];
  video: Video;
  running: boolean;
}

export interface Finding {
  title: string;
  detail: string;
  evidence: string;
}

export interface LogExcerpt {
  file: string;
  text: string;
  modified: number;
}

export interface GameErrorRecord {
  token: string;
  instance_id: string;
  instance_name: string;
  code: number | null;
  started_at: number;
  created_at: number;
  title: string;
  summary: string;
  findings: Finding[];
  suggestions: string[];
  logs: LogExcerpt[];
  analysis_kind: string;
}

export interface GameExit {
  id: string;
  code: number | null;
}

export interface InstanceInstalled {
  instance: Instance;
  job_id: string;
}

export const installInstance = (name: string, version: string, loader: string) =>
  invoke<string>("install_instance", { name, version, loader });
export const updateInstance = (id: string, name: string, memoryMb: number, autoTolvarenGame: boolean | null) =>
  invoke<string>("update_instance", { id, name, memoryMb, autoTolvarenGame });
export const archiveInstance = (id: string) => invoke<null>("archive_instance", { id });
export const restoreInstance = (id: string) => invoke<null>("restore_instance", { id });
export const openInstance = (id: string) => invoke<null>("open_instance", { id });
export const deleteInstance = (id: string, confirmationPath: string) => invoke<null>("delete_instance", { id, confirmationPath });
export const scanImport = (path: string) => invoke<ImportScan>("scan_import", { path });
export const importInstance = (path: string, version: string, name: string) =>
  invoke<Instance>("import_instance", { path, version, name });
export const offlineLauncher = (id: string) => invoke<string>("offline_launcher", { id });
export const listJavaInstallations = (refresh: boolean) => invoke<JavaInstallation[]>("list_java_installations", { refresh });

export const launchInstance = (id: string) => invoke<null>("launch_instance", { id });
export const stopInstance = (id: string) => invoke<null>("stop_instance", { id });
export const readLogs = (id: string) => invoke<string>("read_logs", { id });
export const instanceLaunchOptions = (id: string) => invoke<LaunchOptions>("instance_launch_options", { id });
export const saveLaunchOptions = (id: string, options: LaunchOptions) => invoke<null>("save_launch_options", { id, options });
export const importJavaAgent = (id: string, source: string) => invoke<LaunchOptions>("import_java_agent", { id, source });
export const gameErrorPending = () => invoke<GameErrorRecord | null>("game_error_pending");
/** The record as the AI service read it; `requestId` is also the key `cancel_job` stops it by. */
export const gameErrorAi = (token: string, requestId: string) => invoke<GameErrorRecord>("game_error_ai", { token, requestId });
export const gameErrorAck = (token: string) => invoke<null>("game_error_ack", { token });

export const instanceContent = (id: string, kind: ContentKind) => invoke<ContentListing>("instance_content", { id, kind });
export const contentToggle = (id: string, kind: ContentKind, name: string, on: boolean) =>
  invoke<null>("content_toggle", { id, kind, name, on });
export const contentOpen = (id: string, kind: ContentKind, name?: string) =>
  invoke<null>("content_open", name === undefined ? { id, kind } : { id, kind, name });
export const contentImport = (id: string, kind: ContentKind, paths: string[]) =>
  invoke<number>("content_import", { id, kind, paths });
export const videoPresets = () => invoke<unknown>("video_presets");
export const videoSaveSettings = (id: string, video: Video, preset: string | null) =>
  invoke<null>("video_save_settings", { id, video, preset });
