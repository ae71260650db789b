// One result of the catalogue: icon, title, author, downloads, whether the
// instance has it, and its install with the core's answer beside it.
import type { InstalledMark, HitView } from "./catalog_search";
import { formatDownloads } from "./catalog_search";
import { canInstall, type InstallRow } from "./catalog_install";

interface Props {
  hit: HitView;
  icon: string | null;
  mark: InstalledMark;
  row: InstallRow | undefined;
  // Why the AI service suggests this project, for a recommended hit.
  reason?: string;
  onInstall: () => void;
}

function RowStatus({ row }: { row: InstallRow | undefined }) {
  if (!row) return null;
  if (row.state === "starting") return <span class="list-meta">正在提交安装…</span>;
  if (row.state === "running") return <span class="list-meta" role="status">{row.label ? `当前步骤：${row.label}` : "等待其他文件任务结束…"}</span>;
  if (row.state === "failed")
    return (
      <span class="field-error" role="alert" data-testid="install-error">
        {row.message}
      </span>
    );
  return (
    <span class="catalog-done" role="status" data-testid="install-done">
      {row.message}
      {row.added && row.added.length > 0 ? <span class="catalog-added">已一并安装必要依赖：{row.added.join("、")}</span> : null}
    </span>
  );
}

export function CatalogHit({ hit, icon, mark, row, reason, onInstall }: Props) {
  const busy = row?.state === "starting" || row?.state === "running";
  return (
    <li class="list-row catalog-hit" data-project={hit.project}>
      {icon ? (
        <img class="mod-icon" src={icon} alt="" width={40} height={40} />
      ) : (
        <span class="mod-icon mod-icon-none" aria-hidden="true">
          {hit.title.slice(0, 1).toUpperCase()}
        </span>
      )}
      <span class="mod-text">
        <span class="list-main catalog-title">{hit.title}</span>
        <span class="list-meta">
          {hit.author ? `${hit.author} · ` : ""}
          {formatDownloads(hit.downloads)} 次下载
        </span>
        {hit.description ? <span class="catalog-description">{hit.description}</span> : null}
        {reason ? (
          <span class="catalog-reason" data-testid="recommend-reason">
            推荐理由：{reason}
          </span>
        ) : null}
        <RowStatus row={row} />
      </span>
      {mark === "enabled" ? (
        <span class="badge badge-normal" data-testid="installed-mark">
          已安装
        </span>
      ) : null}
      {mark === "disabled" ? (
        <span class="badge badge-muted" data-testid="installed-mark">
          已安装（已禁用）
        </span>
      ) : null}
      {mark === null && (canInstall(row) || busy) ? (
        <button type="button" class="button button-small button-primary" disabled={busy} onClick={onInstall}>
          {busy ? "正在安装…" : "安装"}
        </button>
      ) : null}
    </li>
  );
}
