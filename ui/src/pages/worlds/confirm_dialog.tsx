// A destructive action asked once more, naming what it acts on.
import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { Dialog } from "../../frame/dialog";

interface Props {
  title: string;
  text: string;
  action: string;
  testId: string;
  onConfirm: () => Promise<void>;
  onClose: () => void;
  /** What else the action needs, such as a target to choose. */
  children?: ComponentChildren;
}

export function ConfirmDialog({ title, text, action, testId, onConfirm, onClose, children }: Props) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const confirm = async () => {
    setBusy(true);
    setError(null);
    try {
      await onConfirm();
    } catch (failure) {
      setError(rejectionText(failure));
      setBusy(false);
    }
  };
  return (
    <Dialog title={title} testId={testId} onClose={onClose}>
      <p class="dialog-text">{text}</p>
      {children}
      {error ? (
        <div class="notice notice-error" role="alert">
          {error}
        </div>
      ) : null}
      <div class="dialog-actions">
        <button type="button" class="button" onClick={onClose}>
          取消
        </button>
        <button type="button" class="button button-primary button-destructive" disabled={busy} onClick={() => void confirm()}>
          {busy ? "正在处理…" : action}
        </button>
      </div>
    </Dialog>
  );
}
