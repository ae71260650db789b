// Accounts: the account list and sign-in, and the skins of the players.
import { useEffect, useState } from "preact/hooks";

import type { AccountsView } from "../../api/accounts";
import { snapshot } from "../../api/commands";
import { SkinSection } from "../skins/skin_section";
import { useCommand } from "../use_command";
import { viewFromSnapshot } from "./account_list";
import { AccountSection } from "./account_section";
import { Tabs } from "../../frame/tabs";

type Tab = "accounts" | "skins";

const TABS: [Tab, string][] = [
  ["accounts", "账号列表"],
  ["skins", "皮肤"],
];

export function AccountsPage() {
  const [loaded, reload] = useCommand(async () => viewFromSnapshot(await snapshot()));
  const [view, setView] = useState<AccountsView | null>(null);
  const [tab, setTab] = useState<Tab>("accounts");

  useEffect(() => {
    if (loaded.state === "ready") setView(loaded.value);
  }, [loaded]);

  return (
    <section class="page">
      <header class="page-header">
        <h1 class="page-title">账号</h1>
        <Tabs label="账号页面" tabs={TABS} current={tab} onSelect={setTab} />
      </header>
      {loaded.state === "failed" ? (
        <div class="notice notice-error" role="alert">
          {loaded.message}
        </div>
      ) : null}
      {!view && loaded.state === "loading" ? <div class="page-empty">正在读取账号…</div> : null}
      {view && tab === "accounts" ? <AccountSection view={view} onView={setView} onReload={reload} /> : null}
      {view && tab === "skins" ? <SkinSection accounts={view} /> : null}
    </section>
  );
}
