// The instance's screenshots: opened in the system viewer or deleted for good.
import { useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { deleteScreenshot, listScreenshots, openScreenshot, type ContentEntry } from "../../api/worlds";
import { dateTimeText } from "../../text/date_time";
import { useCommand } from "../use_command";
import { ConfirmDialog } from "./confirm_dialog";
import { formatBytes } from "./world_text";

export function ScreenshotsSection({ instanceId }: { instanceId: string }) {
  const [loaded, reload] = useCommand(() => listScreenshots(instanceId));
  const [asking, setAsking] = useState<ContentEntry | null>(null);
  const [notice, setNotice] = useState<{ text: string; error: boolean } | null>(null);

  const open = (name: string) =>
    openScreenshot(instanceId, name).then(
      () => setNotice(null),
      (failure: unknown) => setNotice({ text: rejectionText(failure), error: true }),
    );

  return (
    <>
      {notice ? (
        <div class={`notice${notice.error ? " notice-error" : ""}`} role={notice.error ? "alert" : "status"} data-testid="screenshot-notice">
          {notice.text}
        </div>
      ) : null}
      {loaded.state === "loading" ? <div class="page-empty">正在读取截图…</div> : null}
      {loaded.state === "failed" ? (
        <div class="notice notice-error" role="alert">
          {loaded.message}
        </div>
      ) : null}
      {loaded.state === "ready" && loaded.value.length === 0 ? <div class="page-empty">这个实例还没有截图。</div> : null}
      {loaded.state === "ready" && loaded.value.length > 0 ? (
        <ul class="list" data-testid="screenshot-list">
          {loaded.value.map((item) => (
            <li key={item.name} class="list-row screenshot-row" data-name={item.name}>
              <span class="world-text">
                <span class="list-main">{item.name}</span>
                <span class="list-meta">
                  {formatBytes(item.size)}
                  {item.modified > 0 ? ` · ${dateTimeText(item.modified)}` : ""}
                </span>
              </span>
              <button type="button" class="button button-small" onClick={() => void open(item.name)}>
                打开
              </button>
              <button type="button" class="button button-small button-danger" onClick={() => setAsking(item)}>
                删除
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      {asking ? (
        <ConfirmDialog
          title="删除截图"
          testId="screenshot-confirm"
          text={`永久删除截图「${asking.name}」？此操作无法撤销。`}
          action="永久删除"
          onClose={() => setAsking(null)}
          onConfirm={async () => {
            const text = await deleteScreenshot(instanceId, asking.name);
            setNotice({ text, error: false });
            setAsking(null);
            reload();
          }}
        />
      ) : null}
    </>
  );
}
