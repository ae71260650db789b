import type { AccountsView, PlayerAccount } from "./accounts";

// Shapes of the core's answers and events that the pages read.

export interface Settings {
  provider_url: string;
  model: string;
  java_path: string;
  memory_mb: number;
  player_name: string;
  microsoft_client_id: string;
  minimize_on_launch: boolean;
  launcher_behavior: string;
  automation_dir: string;
  api_interface: string;
  backup_url: string;
  relay_url: string;
  download_threads: number;
  auto_language: boolean;
  notifications: boolean;
  auto_safe_ai: boolean;
  language: string;
}

export interface Instance {
  id: string;
  name: string;
  version: string;
  loader?: unknown;
  game_dir?: string;
  last_played?: number | null;
  memory_mb?: number;
}

export type MemoryPressure = "normal" | "warning" | "critical";

export interface MemoryStatus {
  total_mb: number;
  available_mb: number;
  pressure: MemoryPressure;
}

export interface Snapshot {
  settings: Settings;
  accounts: PlayerAccount[];
  active_account_id: string | null;
  account: AccountsView["account"];
  instances: Instance[];
  archives: Instance[];
  running: string[];
  online: boolean;
  key_configured: boolean;
  data_dir: string;
  platform: string;
  memory: MemoryStatus | null;
}

export interface ProviderTestResult {
  matches: string[];
  model_available: boolean;
}

export interface JobStep {
  label: string;
  status: "pending" | "running" | "completed" | "failed" | string;
}

export interface JobProgress {
  id: string;
  label: string;
  current: number;
  total: number;
  done: boolean;
  error: string | null;
  steps: JobStep[];
}
