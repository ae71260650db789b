// Typed calls of the core's commands used by the pages.
import { invoke } from "./channel";
import type { ProviderTestResult, Settings, Snapshot } from "./types";

export const snapshot = () => invoke<Snapshot>("snapshot");
export const versionsCached = () => invoke<unknown>("versions_cached");
export const versions = () => invoke<unknown>("versions");
export const saveSettings = (settings: Settings, key: string | null) =>
  invoke<null>("save_settings", { settings, key });
export const providerTest = () => invoke<ProviderTestResult>("provider_test");
export const cancelJob = (id: string) => invoke<null>("cancel_job", { id });
