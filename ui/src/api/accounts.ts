// The account, sign-in and skin commands of the core and the shapes of their answers.
import { invoke } from "./channel";

export type AccountKind = "offline" | "microsoft" | "yggdrasil";

export interface PlayerAccount {
  id: string;
  kind: AccountKind | string;
  name: string;
  uuid: string;
  server_url: string;
  server_name: string;
  login_name: string;
}

export interface AccountsView {
  accounts: PlayerAccount[];
  active_account_id: string | null;
  player_name: string;
  account: { name: string; uuid: string; expires_at: number } | null;
  notice: string | null;
}

export interface DeviceLogin {
  user_code: unknown;
  verification_uri: unknown;
  expires_in: unknown;
  interval: unknown;
}

export interface ExternalProfile {
  id: string;
  name: string;
}

export interface ExternalLogin {
  login_id: string;
  profiles: ExternalProfile[];
  server_name: string;
  server_url: string;
}

export type SkinModel = "default" | "slim";

export interface SkinProfile {
  image: string | null;
  model: string;
  source: string;
}

export interface LibrarySkin {
  created_at: number;
  id: string;
  image: string | null;
  model: string;
  name: string;
  source: string;
}

export interface SkinLibraryView {
  added_id?: string;
  assignments: Record<string, string>;
  limit: number;
  notice?: string;
  skins: LibrarySkin[];
}

// The list commands answer the whole view; before the first change the page
// reads the same fields from the snapshot.
export const addOfflineAccount = (name: string) => invoke<AccountsView>("add_offline_account", { name });
export const selectPlayerAccount = (id: string) => invoke<AccountsView>("select_player_account", { id });
export const deletePlayerAccount = (id: string) => invoke<AccountsView>("delete_player_account", { id });

export const beginLogin = () => invoke<DeviceLogin>("begin_login");
export const pollLogin = () => invoke<{ pending: boolean }>("poll_login");
export const openLoginPage = () => invoke<null>("open_login_page");
export const signOut = () => invoke<null>("sign_out");

export const externalAccountLogin = (server: string, username: string, password: string, targetId?: string) =>
  invoke<ExternalLogin>("external_account_login", { server, username, password, ...(targetId ? { targetId } : {}) });
export const saveExternalAccount = (loginId: string, profile: string) =>
  invoke<AccountsView>("save_external_account", { loginId, profile });
export const cancelExternalLogin = (loginId: string) => invoke<null>("cancel_external_login", { loginId });

export const skinProfile = () => invoke<SkinProfile>("skin_profile");
export const skinModel = (model: SkinModel) => invoke<null>("skin_model", { model });
export const skinImport = (path: string) => invoke<null>("skin_import", { path });
export const skinExport = (path: string) => invoke<null>("skin_export", { path });
export const skinReset = () => invoke<null>("skin_reset");
export const skinDownload = (player: string) => invoke<null>("skin_download", { player });

export const skinLibrary = () => invoke<SkinLibraryView>("skin_library");
export const skinLibraryImport = (path: string) => invoke<SkinLibraryView>("skin_library_import", { path });
export const skinLibraryUpdate = (id: string, name: string, model: SkinModel) =>
  invoke<SkinLibraryView>("skin_library_update", { id, name, model });
export const skinLibraryRemove = (id: string) => invoke<SkinLibraryView>("skin_library_remove", { id });
export const skinLibraryApply = (id: string | null, accountId: string) =>
  invoke<SkinLibraryView>("skin_library_apply", { id, accountId });
export const skinLibraryExport = (id: string, path: string) => invoke<null>("skin_library_export", { id, path });
export const skinLibraryDownload = (player: string) => invoke<SkinLibraryView>("skin_library_download", { player });
