// Name, memory and the companion-mod switch of one instance, and what can be
// done with its folder: open it, write its offline launch script, move it out
// of the list, delete it for good.
import { useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { archiveInstance, offlineLauncher, openInstance, updateInstance } from "../../api/instances";
import type { Instance } from "../../api/types";
import { Field, TextInput } from "../settings_fields";
import { errorsFor, parseMemory, type FieldErrors } from "./instance_forms";

interface Props {
  instance: Instance & { auto_tolvaren_game?: boolean };
  running: boolean;
  onChanged: () => void;
  onArchived: () => void;
  onDelete: () => void;
}

export function ManageSection({ instance, running, onChanged, onArchived, onDelete }: Props) {
  const [name, setName] = useState(instance.name);
  const [memory, setMemory] = useState(String(instance.memory_mb ?? 0));
  const [companion, setCompanion] = useState(instance.auto_tolvaren_game === true);
  const [errors, setErrors] = useState<FieldErrors>({});
  const [note, setNote] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const run = async (action: () => Promise<string | null>) => {
    setBusy(true);
    setErrors({});
    setNote(null);
    try {
      setNote(await action());
    } catch (failure) {
      setErrors(errorsFor(rejectionText(failure)));
    }
    setBusy(false);
  };

  const save = (event: Event) => {
    event.preventDefault();
    const parsed = parseMemory(memory);
    if ("message" in parsed) {
      setErrors({ memory: parsed.message });
      return;
    }
    void run(async () => {
      const report = await updateInstance(instance.id, name, parsed.value, companion);
      onChanged();
      return report || "实例设置已保存。";
    });
  };

  const isFabric = instance.loader === "Fabric";
  return (
    <div class="manage-section">
      <form class="instance-form" onSubmit={save} noValidate data-testid="instance-settings">
        <Field name="rename" label="实例名称" error={errors.name}>
          <TextInput name="rename" value={name} onChange={setName} />
        </Field>
        <Field name="memory" label="内存（MB）" hint="0 表示按机器内存自动分配。" error={errors.memory}>
          <TextInput name="memory" value={memory} onChange={setMemory} />
        </Field>
        {isFabric ? (
          <label class="switch">
            <input type="checkbox" checked={companion} onChange={(e) => setCompanion((e.target as HTMLInputElement).checked)} />
            自动安装 Tolvaren_game 联机模组
          </label>
        ) : null}
        <div class="form-actions">
          {note ? (
            <span class="form-status" data-testid="manage-note">
              {note}
            </span>
          ) : null}
          <button type="submit" class="button button-primary" disabled={busy}>
            保存
          </button>
        </div>
      </form>
      <h2 class="section-title">文件夹</h2>
      <p class="page-note instance-folder">{instance.game_dir}</p>
      <div class="toolbar">
        <button type="button" class="button" disabled={busy} onClick={() => void run(async () => (await openInstance(instance.id), null))}>
          打开文件夹
        </button>
        <button type="button" class="button" disabled={busy} onClick={() => void run(async () => `离线启动脚本：${await offlineLauncher(instance.id)}`)}>
          生成离线启动脚本
        </button>
        <button
          type="button"
          class="button"
          disabled={busy || running}
          onClick={() =>
            void run(async () => {
              await archiveInstance(instance.id);
              onArchived();
              return null;
            })
          }
        >
          移出列表
        </button>
        <button type="button" class="button button-danger" disabled={busy || running} onClick={onDelete} data-testid="delete-open">
          永久删除…
        </button>
      </div>
      {errors.form ? (
        <div class="notice notice-error" role="alert" data-testid="manage-error">
          {errors.form}
        </div>
      ) : null}
    </div>
  );
}
