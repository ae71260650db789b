// The software-update commands of the core and the shapes of their answers
// and events.
import { invoke } from "./channel";

export type UpdatePhase = "idle" | "downloading" | "verifying" | "ready" | "installing" | "restarting" | "error";

export interface UpdateStatus {
  phase: UpdatePhase;
  version: string | null;
  silent_update: boolean;
  ready: boolean;
  received: number;
  total: number | null;
  error: string | null;
}

export interface UpdateProgress {
  phase: UpdatePhase;
  received: number;
  total: number | null;
  silent_update: boolean;
}

export interface ReleaseNotes {
  version: string;
  changes: string[];
}

export interface UpdateCheck {
  current_version: string;
  latest_version: string;
  available: boolean;
  force_update: boolean;
  silent_update: boolean;
  download_url: string;
  checked_at: number;
  release_notes: string[];
  release_history: ReleaseNotes[];
}

export const softwareUpdateState = () => invoke<UpdateStatus>("software_update_state");
export const checkSoftwareUpdate = () => invoke<UpdateCheck>("check_software_update");
export const installSoftwareUpdate = () => invoke<null>("install_software_update");
export const cancelSoftwareUpdate = () => invoke<null>("cancel_software_update");
