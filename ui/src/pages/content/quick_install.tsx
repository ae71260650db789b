// Quick install: a few words, up to twelve Modrinth results, and one of them
// put straight into the instance (one file, without its dependencies).
import { useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { modrinthInstall, modrinthSearch, type ContentKind } from "../../api/catalog";
import type { Instance } from "../../api/types";
import { Dialog } from "../../frame/dialog";
import { formatDownloads, hitView, KINDS, MAX_QUERY, type HitView } from "./catalog_search";

type Found = { state: "idle" } | { state: "searching" } | { state: "ready"; hits: HitView[]; query: string; kind: ContentKind } | { state: "failed"; message: string };
type Outcome = { state: "installing"; project: string } | { state: "done"; project: string; message: string } | { state: "failed"; message: string } | null;

interface Props {
  instance: Instance;
  onClose: () => void;
  onInstalled: () => void;
}

export function QuickInstall({ instance, onClose, onInstalled }: Props) {
  const [query, setQuery] = useState("");
  const [kind, setKind] = useState<ContentKind>("mods");
  const [found, setFound] = useState<Found>({ state: "idle" });
  const [outcome, setOutcome] = useState<Outcome>(null);

  const find = async () => {
    setFound({ state: "searching" });
    setOutcome(null);
    try {
      const answer = await modrinthSearch(query, kind);
      const hits = Array.isArray(answer?.hits) ? answer.hits.flatMap((hit) => hitView(hit) ?? []) : [];
      setFound({ state: "ready", hits, query, kind });
    } catch (failure) {
      setFound({ state: "failed", message: rejectionText(failure) });
    }
  };

  // The words and kind of the search the hit came from.
  const install = async (hit: HitView, query: string, kind: ContentKind) => {
    setOutcome({ state: "installing", project: hit.project });
    try {
      setOutcome({ state: "done", project: hit.project, message: await modrinthInstall(instance.id, kind, query, hit.project) });
      onInstalled();
    } catch (failure) {
      setOutcome({ state: "failed", message: rejectionText(failure) });
    }
  };

  const installing = outcome?.state === "installing";
  return (
    <Dialog title={`快速安装到「${instance.name}」`} testId="quick-install" onClose={onClose}>
      <p class="dialog-text">直接安装一个项目的适用版本，不会自动安装它的依赖；需要依赖时请用“下载内容”。</p>
      <form
        class="inline-form quick-form"
        onSubmit={(event) => {
          event.preventDefault();
          void find();
        }}
      >
        <select class="input input-inline" aria-label="快速安装类型" value={kind} onChange={(event) => setKind((event.target as HTMLSelectElement).value as ContentKind)}>
          {KINDS.map(([id, label]) => (
            <option key={id} value={id}>
              {label}
            </option>
          ))}
        </select>
        <input class="input" type="search" aria-label="快速搜索词" placeholder="项目名称" maxLength={MAX_QUERY} value={query} onInput={(event) => setQuery((event.target as HTMLInputElement).value)} />
        <button type="submit" class="button" disabled={found.state === "searching" || installing}>
          {found.state === "searching" ? "正在搜索…" : "搜索"}
        </button>
      </form>
      {found.state === "failed" ? (
        <div class="notice notice-error" role="alert" data-testid="quick-error">
          {found.message}
        </div>
      ) : null}
      {outcome?.state === "failed" ? (
        <div class="notice notice-error" role="alert" data-testid="quick-error">
          {outcome.message}
        </div>
      ) : null}
      {outcome?.state === "done" ? (
        <div class="notice" role="status" data-testid="quick-done">
          {outcome.message}
        </div>
      ) : null}
      {found.state === "ready" && found.hits.length === 0 ? <div class="page-empty">没有找到匹配的项目。</div> : null}
      {found.state === "ready" && found.hits.length > 0 ? (
        <ul class="list quick-list" data-testid="quick-hits">
          {found.hits.map((hit) => (
            <li key={hit.project} class="list-row" data-project={hit.project}>
              <span class="mod-text">
                <span class="list-main">{hit.title}</span>
                <span class="list-meta">
                  {hit.author ? `${hit.author} · ` : ""}
                  {formatDownloads(hit.downloads)} 次下载
                </span>
              </span>
              {outcome?.state === "done" && outcome.project === hit.project ? (
                <span class="badge badge-normal" data-testid="quick-installed">
                  已安装
                </span>
              ) : (
                <button type="button" class="button button-small button-primary" disabled={installing} onClick={() => void install(hit, found.query, found.kind)}>
                  {installing && outcome.project === hit.project ? "正在安装…" : "安装"}
                </button>
              )}
            </li>
          ))}
        </ul>
      ) : null}
    </Dialog>
  );
}
