// What a refused launch shows: for want of an account a short way to the
// accounts page; any other refusal the core's own text.
import type { LaunchAction } from "./launch_state";

export function AccountPrompt({ onClose }: { onClose?: () => void }) {
  return (
    <div class="notice notice-prompt" role="alert" data-testid="account-prompt">
      <span>还没有可用的账号。添加或选择一个账号后就能开始游戏。</span>
      <a class="button button-primary button-small" href="#/accounts" data-testid="account-prompt-go">
        前往账号
      </a>
      {onClose ? (
        <button type="button" class="button button-small" onClick={onClose}>
          关闭
        </button>
      ) : null}
    </div>
  );
}

export function LaunchNotice({ action, onClose }: { action: LaunchAction; onClose?: () => void }) {
  if (action.state === "needs-account") return <AccountPrompt onClose={onClose} />;
  if (action.state !== "failed") return null;
  return (
    <div class="notice notice-error" role="alert" data-testid="launch-error">
      {action.message}
    </div>
  );
}
