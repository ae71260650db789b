// The account list: who plays, switching, adding offline players, signing in
// with Microsoft or an authentication server, removing.
import { Fragment } from "preact";
import { useState } from "preact/hooks";

import {
  addOfflineAccount,
  deletePlayerAccount,
  selectPlayerAccount,
  signOut,
  type AccountsView,
  type PlayerAccount,
} from "../../api/accounts";
import { rejectionText } from "../../api/answer";
import { Field, TextInput } from "../settings_fields";
import { accountDetail } from "./account_list";
import { ExternalLogin } from "./external_login";
import { MicrosoftLogin } from "./microsoft_login";

interface Props {
  view: AccountsView;
  onView: (view: AccountsView) => void;
  /** Reads the list again after a change whose answer carries no view. */
  onReload: () => void;
}

type RowAction = { id: string; message: string } | null;

function AccountRow({ account, active, busy, onSelect, onDelete, onSignOut }: {
  account: PlayerAccount;
  active: boolean;
  busy: boolean;
  onSelect: () => void;
  onDelete: () => void;
  onSignOut: () => void;
}) {
  return (
    <li class={`list-row account-row${active ? " account-row-active" : ""}`} data-account={account.name} data-kind={account.kind}>
      <span class={`account-avatar account-avatar-${account.kind}`} aria-hidden="true">
        {account.name.slice(0, 1).toUpperCase()}
      </span>
      <span class="account-text">
        <span class="list-main">{account.name}</span>
        <span class="list-meta">{accountDetail(account)}</span>
      </span>
      {active ? <span class="badge badge-normal">当前使用</span> : null}
      {!active ? (
        <button type="button" class="button button-small" disabled={busy} onClick={onSelect}>
          使用
        </button>
      ) : null}
      {account.kind === "microsoft" ? (
        <button type="button" class="button button-small" disabled={busy} onClick={onSignOut}>
          退出登录
        </button>
      ) : (
        <button type="button" class="button button-small button-danger" disabled={busy} onClick={onDelete}>
          删除
        </button>
      )}
    </li>
  );
}

export function AccountSection({ view, onView, onReload }: Props) {
  const [name, setName] = useState("");
  const [nameError, setNameError] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);
  const [busy, setBusy] = useState(false);
  const [rowError, setRowError] = useState<RowAction>(null);
  const [dialog, setDialog] = useState<"microsoft" | "external" | null>(null);

  const add = async (event: Event) => {
    event.preventDefault();
    setAdding(true);
    setNameError(null);
    try {
      onView(await addOfflineAccount(name));
      setName("");
    } catch (error) {
      setNameError(rejectionText(error));
    } finally {
      setAdding(false);
    }
  };

  const act = async (id: string, call: () => Promise<AccountsView | null>) => {
    setBusy(true);
    setRowError(null);
    try {
      const answer = await call();
      if (answer) onView(answer);
      else onReload();
    } catch (error) {
      setRowError({ id, message: rejectionText(error) });
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <div class="account-actions">
        <button type="button" class="button button-primary" onClick={() => setDialog("microsoft")} data-testid="microsoft-login-open">
          Microsoft 登录
        </button>
        <button type="button" class="button" onClick={() => setDialog("external")} data-testid="external-login-open">
          外置登录
        </button>
      </div>
      {view.notice ? (
        <div class="notice notice-warning" role="status" data-testid="accounts-notice">
          {view.notice}
        </div>
      ) : null}
      {view.accounts.length === 0 ? (
        <div class="page-empty">还没有账号。添加一个离线玩家名，或登录 Microsoft 账号。</div>
      ) : (
        <ul class="list" data-testid="account-list">
          {view.accounts.map((account) => (
            <Fragment key={account.id}>
              <AccountRow
                account={account}
                active={account.id === view.active_account_id}
                busy={busy}
                onSelect={() => void act(account.id, () => selectPlayerAccount(account.id))}
                onDelete={() => void act(account.id, () => deletePlayerAccount(account.id))}
                onSignOut={() => void act(account.id, signOut)}
              />
              {rowError?.id === account.id ? (
                <li class="list-row row-error" role="alert" data-testid="account-error">
                  {rowError.message}
                </li>
              ) : null}
            </Fragment>
          ))}
        </ul>
      )}
      <form class="offline-form" onSubmit={add} noValidate>
        <Field name="offline-name" label="添加离线账号" hint="3–16 位英文字母、数字或下划线。" error={nameError}>
          <div class="inline-form">
            <TextInput name="offline-name" value={name} onChange={(value) => { setName(value); setNameError(null); }} placeholder="玩家名" />
            <button type="submit" class="button" disabled={adding}>
              {adding ? "正在添加…" : "添加"}
            </button>
          </div>
        </Field>
      </form>
      {dialog === "microsoft" ? (
        <MicrosoftLogin
          onSignedIn={() => {
            setDialog(null);
            onReload();
          }}
          onClose={() => setDialog(null)}
        />
      ) : null}
      {dialog === "external" ? (
        <ExternalLogin
          onSaved={(saved) => {
            setDialog(null);
            onView(saved);
          }}
          onClose={() => setDialog(null)}
        />
      ) : null}
    </>
  );
}
