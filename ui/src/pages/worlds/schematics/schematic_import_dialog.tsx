// Brings structure files into the instance: picked with the system chooser
// in the window, or typed as absolute paths, one per line.
import { useState } from "preact/hooks";

import { rejectionText } from "../../../api/answer";
import { inWindow } from "../../../api/channel";
import { openDialog } from "../../../api/dialog";
import { schematicImport, type SchematicImport } from "../../../api/schematics";
import { Dialog } from "../../../frame/dialog";
import { pathLines } from "./schematic_text";

const FILTERS = [{ name: "原理图", extensions: ["schem", "schematic", "litematic"] }];

interface Props {
  instanceId: string;
  onClose: () => void;
  onImported: () => void;
}

export function SchematicImportDialog({ instanceId, onClose, onImported }: Props) {
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<SchematicImport | null>(null);
  const [error, setError] = useState<string | null>(null);

  const run = async (paths: string[]) => {
    setBusy(true);
    setError(null);
    setResult(null);
    try {
      setResult(await schematicImport(instanceId, paths));
      onImported();
    } catch (failure) {
      setError(rejectionText(failure));
    }
    setBusy(false);
  };

  const pick = async () => {
    const chosen = await openDialog({ title: "导入原理图", multiple: true, filters: FILTERS }).catch(() => null);
    const paths = chosen === null ? [] : Array.isArray(chosen) ? chosen : [chosen];
    if (paths.length > 0) await run(paths);
  };

  return (
    <Dialog title="导入原理图" testId="schematic-import" onClose={onClose}>
      {inWindow() ? (
        <div class="toolbar">
          <button type="button" class="button button-primary" disabled={busy} onClick={() => void pick()}>
            选择文件…
          </button>
        </div>
      ) : (
        <div class="field">
          <label class="field-label" for="schematic-paths">
            文件路径
          </label>
          <textarea id="schematic-paths" class="input schematic-paths" rows={4} spellcheck={false} value={text} onInput={(e) => setText((e.target as HTMLTextAreaElement).value)} />
          <div class="field-hint">每行一个绝对路径，支持 .schem、.schematic 与 .litematic。</div>
        </div>
      )}
      {busy ? <div class="page-empty">正在导入…</div> : null}
      {error ? (
        <div class="notice notice-error" role="alert" data-testid="schematic-import-error">
          {error}
        </div>
      ) : null}
      {result ? (
        <div class="notice" role="status" data-testid="schematic-import-result">
          {result.names.length > 0 ? `已导入 ${result.imported} 个：${result.names.join("、")}` : "没有导入任何文件。"}
          {result.errors.map((line) => (
            <div key={line} class="row-error">
              {line}
            </div>
          ))}
        </div>
      ) : null}
      <div class="dialog-actions">
        <button type="button" class="button" onClick={onClose}>
          关闭
        </button>
        {inWindow() ? null : (
          <button type="button" class="button button-primary" disabled={busy || pathLines(text).length === 0} onClick={() => void run(pathLines(text))}>
            导入
          </button>
        )}
      </div>
    </Dialog>
  );
}
