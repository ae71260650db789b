// The instance's structure files: thumbnails, import, delete and a 3D preview.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";

import { rejectionText } from "../../../api/answer";
import { schematicDelete, schematicList, schematicThumbnail, type SchematicItem } from "../../../api/schematics";
import { useCommand } from "../../use_command";
import { ConfirmDialog } from "../confirm_dialog";
import { PreviewDialog } from "./preview_dialog";
import { SchematicImportDialog } from "./schematic_import_dialog";
import { countText, formatBytes, formatWord, limitsText, modifiedText } from "./schematic_text";
import { ThumbnailQueue, type ThumbnailState } from "./thumbnail_queue";
import "./schematics.css";

type Open = { action: "import" } | { action: "delete" | "preview"; item: SchematicItem } | null;

export function SchematicsSection({ instanceId }: { instanceId: string }) {
  const [loaded, reload] = useCommand(() => schematicList(instanceId));
  const [open, setOpen] = useState<Open>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [, setThumbRound] = useState(0);
  const list = loaded.state === "ready" ? loaded.value : null;
  // A new queue per listing: kept answers last until the list changes.
  const queue = useMemo(
    () => new ThumbnailQueue((name) => schematicThumbnail(instanceId, name), () => setThumbRound((r) => r + 1), rejectionText),
    [list],
  );
  useEffect(() => () => queue.close(), [queue]);
  const close = () => setOpen(null);
  const locked = list?.running ?? false;

  return (
    <>
      <div class="toolbar">
        <button type="button" class="button button-primary" disabled={locked || !list} onClick={() => setOpen({ action: "import" })}>
          导入原理图
        </button>
        <button type="button" class="button" onClick={reload}>
          刷新
        </button>
        {list ? (
          <span class="list-meta" data-testid="schematic-summary">
            {countText(list.items.length)} · {limitsText(list.limits)}
          </span>
        ) : null}
      </div>
      {locked ? (
        <div class="notice" role="status" data-testid="schematic-running">
          请先保存并退出游戏，再导入或删除原理图。
        </div>
      ) : null}
      {notice ? (
        <div class="notice" role="status" data-testid="schematic-notice">
          {notice}
        </div>
      ) : null}
      {loaded.state === "loading" ? <div class="page-empty">正在读取原理图…</div> : null}
      {loaded.state === "failed" ? (
        <div class="notice notice-error" role="alert">
          {loaded.message}
        </div>
      ) : null}
      {list && list.items.length === 0 ? <div class="page-empty">这个实例还没有原理图。导入 .schem、.schematic 或 .litematic 文件后会列在这里。</div> : null}
      {list && list.items.length > 0 ? (
        <ul class="list" data-testid="schematic-list">
          {list.items.map((item) => (
            <SchematicRow
              key={item.signature}
              item={item}
              queue={queue}
              locked={locked}
              onPreview={() => setOpen({ action: "preview", item })}
              onDelete={() => setOpen({ action: "delete", item })}
            />
          ))}
        </ul>
      ) : null}
      {open?.action === "import" ? <SchematicImportDialog instanceId={instanceId} onClose={close} onImported={reload} /> : null}
      {open?.action === "preview" ? (
        <PreviewDialog instanceId={instanceId} item={open.item} thumbnail={thumbnailUrl(queue.get(open.item))} onClose={close} />
      ) : null}
      {open?.action === "delete" ? (
        <ConfirmDialog
          title="删除原理图"
          testId="schematic-delete-confirm"
          text={`永久删除原理图「${open.item.name}」？此操作无法撤销。`}
          action="永久删除"
          onClose={close}
          onConfirm={async () => {
            await schematicDelete(instanceId, open.item.name);
            setNotice(`已删除原理图：${open.item.name}`);
            close();
            reload();
          }}
        />
      ) : null}
    </>
  );
}

function thumbnailUrl(state: ThumbnailState | undefined): string | null {
  return state?.state === "ready" && state.value.thumbnail_data_url ? state.value.thumbnail_data_url : null;
}

interface RowProps {
  item: SchematicItem;
  queue: ThumbnailQueue;
  locked: boolean;
  onPreview: () => void;
  onDelete: () => void;
}

function SchematicRow({ item, queue, locked, onPreview, onDelete }: RowProps) {
  const row = useRef<HTMLLIElement>(null);
  useEffect(() => {
    if (item.reason !== null) return;
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) {
        queue.want(item);
        observer.disconnect();
      }
    });
    observer.observe(row.current!);
    return () => observer.disconnect();
  }, [queue, item]);

  const thumb = queue.get(item);
  const url = thumbnailUrl(thumb);
  const note = item.reason ?? (thumb?.state === "ready" ? thumb.value.reason : thumb?.state === "failed" ? thumb.message : null);

  return (
    <li ref={row} class="list-row schematic-row" data-schematic={item.name}>
      {url ? (
        <img class="schematic-thumb" src={url} alt="" width={64} height={64} data-testid="schematic-thumb" />
      ) : (
        <span class="schematic-thumb schematic-thumb-none" aria-hidden="true">
          {formatWord(item.format).slice(0, 1)}
        </span>
      )}
      <span class="world-text">
        <span class="list-main">{item.name}</span>
        <span class="list-meta">
          {formatWord(item.format)} · {formatBytes(item.bytes)} · {modifiedText(item.modified)}
          {thumb?.state === "ready" && thumb.value.dimensions ? ` · ${thumb.value.dimensions.join(" × ")}` : ""}
        </span>
        {note ? (
          <span class="field-hint schematic-reason" data-testid="schematic-reason">
            {note}
          </span>
        ) : null}
      </span>
      <span class="world-actions">
        {item.previewable ? (
          <button type="button" class="button button-small" onClick={onPreview}>
            3D 预览
          </button>
        ) : null}
        <button type="button" class="button button-small button-danger" disabled={locked} onClick={onDelete}>
          删除
        </button>
      </span>
    </li>
  );
}
