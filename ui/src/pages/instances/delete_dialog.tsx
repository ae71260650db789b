// Permanent deletion: the folder is shown as the core displays it and the
// user types the instance's name to confirm; the folder as shown goes back to
// the core, which deletes only when it still names the instance's folder.
import { useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { deleteInstance } from "../../api/instances";
import type { Instance } from "../../api/types";
import { Dialog } from "../../frame/dialog";
import { Field, TextInput } from "../settings_fields";

interface Props {
  instance: Instance;
  onClose: () => void;
  onDeleted: () => void;
}

export function DeleteDialog({ instance, onClose, onDeleted }: Props) {
  const [typed, setTyped] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const folder = instance.game_dir ?? "";
  const matches = typed.trim() === instance.name.trim();

  const submit = async (event: Event) => {
    event.preventDefault();
    if (!matches) {
      setError("输入的名称与实例名称不一致。");
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await deleteInstance(instance.id, folder);
      onDeleted();
    } catch (failure) {
      setError(rejectionText(failure));
      setBusy(false);
    }
  };

  return (
    <Dialog title="永久删除实例" testId="delete-instance" onClose={onClose}>
      <form class="dialog-form" onSubmit={submit} noValidate>
        <p class="dialog-text">
          将永久删除「{instance.name}」的游戏目录，包括其中所有世界、模组和设置，无法恢复。如只想从列表中移除，请使用“移出列表”。
        </p>
        <div class="delete-folder" data-testid="delete-folder">
          {folder}
        </div>
        <Field name="delete-confirm" label={`请输入实例名称「${instance.name}」以确认`} error={error}>
          <TextInput
            name="delete-confirm"
            value={typed}
            onChange={(value) => {
              setTyped(value);
              setError(null);
            }}
          />
        </Field>
        <div class="dialog-actions">
          <button type="button" class="button" onClick={onClose}>
            取消
          </button>
          <button type="submit" class="button button-danger button-danger-solid" disabled={busy || !matches}>
            永久删除
          </button>
        </div>
      </form>
    </Dialog>
  );
}
