// The instance-content commands of the core and the shapes of their answers.
import { invoke } from "./channel";

export interface ModUpdate {
  version_id: string;
  project_id: string;
  name: string;
}

export interface LocalMod {
  file: string;
  ids: string[];
  names: string[];
  enabled: boolean;
  version: string;
  project_id: string | null;
  version_id: string | null;
  sha1: string;
  stamp: string;
  update: ModUpdate | null;
  icon_url: string | null;
}

export interface JarIcon {
  file: string;
  image: string;
}

export interface RemoteIcon {
  url: string;
  image: string;
}

export const instanceMods = (id: string) => invoke<LocalMod[]>("instance_mods", { id });
export const instanceModIcons = (id: string, files: string[]) => invoke<JarIcon[]>("instance_mod_icons", { id, files });
export const modIconsCached = (sources: string[]) => invoke<RemoteIcon[]>("mod_icons_cached", { sources });
export const modIconsRefresh = (sources: string[]) => invoke<RemoteIcon[]>("mod_icons_refresh", { sources });
export const instanceModUpdate = (id: string, name: string) => invoke<null>("instance_mod_update", { id, name });
