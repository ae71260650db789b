// The launcher's trash folder: each entry with the place it came from, put
// back there on request.
import { useState } from "preact/hooks";

import { listTrash, restoreTrash, type TrashEntry } from "../../api/worlds";
import { secondsText } from "../../text/date_time";
import { useCommand } from "../use_command";
import { ConfirmDialog } from "./confirm_dialog";

function originalOf(entry: TrashEntry): string | null {
  return typeof entry.original === "string" ? entry.original : null;
}

function lastPiece(path: string): string {
  const pieces = path.split(/[\\/]/).filter((piece) => piece !== "");
  return pieces[pieces.length - 1] ?? path;
}

function deletedText(entry: TrashEntry): string | null {
  const at = entry.deleted_at;
  if (typeof at !== "number" || !(at > 0)) return null;
  return secondsText(at);
}

export function TrashSection({ onRestored }: { onRestored: () => void }) {
  const [loaded, reload] = useCommand(listTrash);
  const [asking, setAsking] = useState<TrashEntry | null>(null);
  const [restored, setRestored] = useState<string | null>(null);

  return (
    <>
      <p class="page-note">回收站中的项目可以放回原来的位置；原位置已有同名文件时不会覆盖。</p>
      {restored ? (
        <div class="notice" role="status" data-testid="trash-restored">
          已恢复到：{restored}
        </div>
      ) : null}
      {loaded.state === "loading" ? <div class="page-empty">正在读取回收站…</div> : null}
      {loaded.state === "failed" ? (
        <div class="notice notice-error" role="alert">
          {loaded.message}
        </div>
      ) : null}
      {loaded.state === "ready" && loaded.value.length === 0 ? <div class="page-empty">回收站是空的。</div> : null}
      {loaded.state === "ready" && loaded.value.length > 0 ? (
        <ul class="list" data-testid="trash-list">
          {loaded.value.map((entry) => {
            const original = originalOf(entry);
            const deleted = deletedText(entry);
            return (
              <li key={entry.id} class="list-row trash-row" data-trash={entry.id}>
                <span class="world-text">
                  <span class="list-main">{original ? lastPiece(original) : entry.id}</span>
                  <span class="list-meta">
                    原位置：{original ?? "未记录"}
                    {deleted ? ` · 删除于 ${deleted}` : ""}
                  </span>
                </span>
                <button type="button" class="button button-small" disabled={!original} onClick={() => setAsking(entry)}>
                  恢复
                </button>
              </li>
            );
          })}
        </ul>
      ) : null}
      {asking ? (
        <ConfirmDialog
          title="恢复项目"
          testId="restore-confirm"
          text={`把「${lastPiece(originalOf(asking) ?? asking.id)}」放回 ${originalOf(asking) ?? ""}？`}
          action="恢复"
          onClose={() => setAsking(null)}
          onConfirm={async () => {
            await restoreTrash(asking.id);
            setRestored(originalOf(asking));
            setAsking(null);
            reload();
            onRestored();
          }}
        />
      ) : null}
    </>
  );
}
