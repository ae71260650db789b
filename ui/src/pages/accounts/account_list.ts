// The account list as the accounts page shows it.
import type { AccountsView, PlayerAccount } from "../../api/accounts";
import type { Snapshot } from "../../api/types";

export function viewFromSnapshot(snapshot: Snapshot): AccountsView {
  return {
    accounts: snapshot.accounts ?? [],
    active_account_id: snapshot.active_account_id ?? null,
    player_name: snapshot.settings.player_name,
    account: snapshot.account ?? null,
    notice: null,
  };
}

export function activeAccount(view: AccountsView): PlayerAccount | null {
  return view.accounts.find((account) => account.id === view.active_account_id) ?? null;
}

/** The second line of an account row: what kind it is and where it signs in. */
export function accountDetail(account: PlayerAccount): string {
  if (account.kind === "offline") return "离线账号";
  if (account.kind === "microsoft") return "Microsoft 账号";
  if (account.kind === "yggdrasil") {
    const server = account.server_name || account.server_url;
    return account.login_name ? `外置登录 · ${server} · ${account.login_name}` : `外置登录 · ${server}`;
  }
  return "未知类型的账号";
}

/** Names of the offline accounts wearing each library skin, by skin id. */
export function wearersBySkin(accounts: PlayerAccount[], assignments: Record<string, string>): Map<string, string[]> {
  const result = new Map<string, string[]>();
  for (const account of accounts) {
    if (account.kind !== "offline") continue;
    const skin = assignments[account.id];
    if (!skin) continue;
    result.set(skin, [...(result.get(skin) ?? []), account.name]);
  }
  return result;
}
