// Import of a plain game folder: the folder (the window's folder dialog, or
// a typed path in the browser), one of the versions it holds, and a name.
import { useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { inWindow } from "../../api/channel";
import { openDialog } from "../../api/dialog";
import { importInstance, scanImport, type ImportScan } from "../../api/instances";
import type { Instance } from "../../api/types";
import { Dialog } from "../../frame/dialog";
import { Field, TextInput } from "../settings_fields";
import { errorsFor, type FieldErrors } from "./instance_forms";

interface Props {
  onClose: () => void;
  onImported: (instance: Instance) => void;
}

export function ImportDialog({ onClose, onImported }: Props) {
  const [path, setPath] = useState("");
  const [scan, setScan] = useState<ImportScan | null>(null);
  const [version, setVersion] = useState("");
  const [name, setName] = useState("");
  const [errors, setErrors] = useState<FieldErrors>({});
  const [busy, setBusy] = useState(false);

  const runScan = async (folder: string) => {
    setBusy(true);
    setErrors({});
    setScan(null);
    try {
      const answer = await scanImport(folder);
      setScan(answer);
      const first = answer.versions[0] ?? "";
      setVersion(first);
      setName(first);
    } catch (failure) {
      setErrors({ path: rejectionText(failure) });
    }
    setBusy(false);
  };

  const choose = async () => {
    try {
      const picked = await openDialog({ title: "选择 .minecraft 文件夹", directory: true });
      if (typeof picked === "string") {
        setPath(picked);
        await runScan(picked);
      }
    } catch (failure) {
      setErrors({ path: rejectionText(failure) });
    }
  };

  const submit = async (event: Event) => {
    event.preventDefault();
    if (!scan || !version) return;
    setBusy(true);
    setErrors({});
    try {
      onImported(await importInstance(scan.path, version, name));
    } catch (failure) {
      setErrors(errorsFor(rejectionText(failure)));
      setBusy(false);
    }
  };

  return (
    <Dialog title="导入游戏文件夹" testId="import-instance" onClose={onClose}>
      <form class="dialog-form instance-form" onSubmit={submit} noValidate>
        <p class="dialog-text">选择已有的 .minecraft 文件夹，启动器在原处使用它，不复制文件。</p>
        <Field name="import-path" label="游戏文件夹" error={errors.path}>
          <div class="inline-form">
            <TextInput name="import-path" value={path} onChange={setPath} placeholder="/home/你/.minecraft" />
            {inWindow() ? (
              <button type="button" class="button" onClick={() => void choose()} disabled={busy}>
                浏览…
              </button>
            ) : null}
            <button type="button" class="button" onClick={() => void runScan(path)} disabled={busy || path.trim() === ""}>
              查找版本
            </button>
          </div>
        </Field>
        {scan && scan.versions.length === 0 ? <div class="page-empty">这个文件夹里没有可导入的版本。</div> : null}
        {scan && scan.versions.length > 0 ? (
          <>
            <Field name="import-version" label="版本" error={errors.version}>
              <select id="field-import-version" class="input" value={version} onChange={(e) => setVersion((e.target as HTMLSelectElement).value)}>
                {scan.versions.map((id) => (
                  <option key={id} value={id}>
                    {id}
                  </option>
                ))}
              </select>
            </Field>
            <Field name="import-name" label="实例名称" error={errors.name}>
              <TextInput name="import-name" value={name} onChange={setName} />
            </Field>
          </>
        ) : null}
        {errors.form ? (
          <div class="notice notice-error" role="alert">
            {errors.form}
          </div>
        ) : null}
        <div class="dialog-actions">
          <button type="button" class="button" onClick={onClose}>
            取消
          </button>
          <button type="submit" class="button button-primary" disabled={!scan || !version || busy}>
            导入
          </button>
        </div>
      </form>
    </Dialog>
  );
}
