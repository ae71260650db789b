// The cloud-backup commands of the core and the shapes of their answers.
import { invoke } from "./channel";

export type BackupDevice =
  | { available: true; fingerprint: string; key_available: boolean; protection: string }
  | { available: false; error: string };

export interface BackupWorld {
  instance: string;
  instance_id: string;
  world: string;
}

/** One stored backup as the index lists it: the service's members and what its sealed preview says. */
export interface BackupSnapshot {
  id?: unknown;
  world?: unknown;
  instance?: unknown;
  file_count?: unknown;
  skipped?: unknown;
  error?: unknown;
  [key: string]: unknown;
}

export const backupDevice = () => invoke<BackupDevice>("backup_device");
export const backupEnroll = (url: string, code: string) => invoke<null>("backup_enroll", code === "" ? { url } : { url, code });
export const backupWorlds = () => invoke<BackupWorld[]>("backup_worlds");
export const backupIndex = () => invoke<{ snapshots?: unknown }>("backup_index");
export const backupStart = (instance: string, world: string) => invoke<string>("backup_start", { instance, world });
export const backupRestore = (instance: string, id: string) => invoke<string>("backup_restore", { instance, id });
export const backupDelete = (id: string) => invoke<null>("backup_delete", { id });
