// Sign-in at an authentication server of the player's choice: address, user
// and password, then the character to play when the server offers several.
// The password leaves the page's state as soon as it is sent.
import { useState } from "preact/hooks";

import {
  cancelExternalLogin,
  externalAccountLogin,
  saveExternalAccount,
  type AccountsView,
  type ExternalLogin as Pending,
} from "../../api/accounts";
import { rejectionText } from "../../api/answer";
import { Dialog } from "../../frame/dialog";
import { Field, TextInput } from "../settings_fields";

interface Props {
  onSaved: (view: AccountsView) => void;
  onClose: () => void;
}

export function ExternalLogin({ onSaved, onClose }: Props) {
  const [server, setServer] = useState("");
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [pending, setPending] = useState<Pending | null>(null);
  const [choice, setChoice] = useState<string | null>(null);

  const signIn = async (event: Event) => {
    event.preventDefault();
    const typed = password;
    setPassword("");
    setBusy(true);
    setError(null);
    try {
      const answer = await externalAccountLogin(server, username, typed);
      setPending(answer);
      setChoice(answer.profiles.length === 1 ? answer.profiles[0].id : null);
    } catch (failure) {
      setError(rejectionText(failure));
    } finally {
      setBusy(false);
    }
  };

  const save = async () => {
    if (!pending || !choice) return;
    setBusy(true);
    setError(null);
    try {
      onSaved(await saveExternalAccount(pending.login_id, choice));
    } catch (failure) {
      // The pending sign-in is used up either way: back to the form.
      setError(rejectionText(failure));
      setPending(null);
    } finally {
      setBusy(false);
    }
  };

  const close = () => {
    if (pending) void cancelExternalLogin(pending.login_id).catch(() => undefined);
    onClose();
  };

  return (
    <Dialog title="外置登录" testId="external-login" onClose={close}>
      {!pending ? (
        <form class="dialog-form" onSubmit={signIn} noValidate>
          <Field name="ext-server" label="认证服务地址" hint="皮肤站提供的 Yggdrasil / authlib-injector 地址。">
            <TextInput name="ext-server" value={server} onChange={setServer} placeholder="https://example.com/api/yggdrasil/" />
          </Field>
          <Field name="ext-username" label="账号">
            <TextInput name="ext-username" value={username} onChange={setUsername} placeholder="邮箱或用户名" />
          </Field>
          <Field name="ext-password" label="密码" hint="只用于这次登录，不会保存。">
            <TextInput name="ext-password" type="password" value={password} onChange={setPassword} />
          </Field>
          {error ? (
            <div class="notice notice-error" role="alert" data-testid="external-error">
              {error}
            </div>
          ) : null}
          <div class="dialog-actions">
            <button type="button" class="button" onClick={close}>
              取消
            </button>
            <button type="submit" class="button button-primary" disabled={busy}>
              {busy ? "正在登录…" : "登录"}
            </button>
          </div>
        </form>
      ) : (
        <div class="dialog-form">
          <p class="dialog-text">
            已登录 <strong>{pending.server_name}</strong>。选择要使用的角色：
          </p>
          <div class="profile-choice" role="radiogroup" aria-label="角色" data-testid="external-profiles">
            {pending.profiles.map((profile) => (
              <label key={profile.id} class={`profile-option${choice === profile.id ? " profile-option-on" : ""}`}>
                <input type="radio" name="profile" value={profile.id} checked={choice === profile.id} onChange={() => setChoice(profile.id)} />
                <span class="list-main">{profile.name}</span>
                <span class="list-meta">{profile.id}</span>
              </label>
            ))}
          </div>
          {error ? (
            <div class="notice notice-error" role="alert" data-testid="external-error">
              {error}
            </div>
          ) : null}
          <div class="dialog-actions">
            <button type="button" class="button" onClick={close}>
              取消
            </button>
            <button type="button" class="button button-primary" disabled={busy || !choice} onClick={() => void save()}>
              {busy ? "正在保存…" : "使用这个角色"}
            </button>
          </div>
        </div>
      )}
    </Dialog>
  );
}
