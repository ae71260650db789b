// Versions: the cached catalogue at once, then the fresh one from the network.
import { useEffect, useMemo, useState } from "preact/hooks";

import { rejectionText } from "../api/answer";
import { versions, versionsCached } from "../api/commands";
import { dateText } from "../text/date_time";
import { GROUP_LABELS, GROUP_ORDER, groupVersions, readCatalog, type Catalog, type VersionGroup } from "./version_catalog";

type Refresh = { state: "running" } | { state: "done" } | { state: "failed"; message: string };

export function VersionsPage() {
  const [catalog, setCatalog] = useState<Catalog | null>(null);
  const [refresh, setRefresh] = useState<Refresh>({ state: "running" });
  const [query, setQuery] = useState("");
  const [groups, setGroups] = useState<Set<VersionGroup>>(new Set(GROUP_ORDER));
  const [round, setRound] = useState(0);

  useEffect(() => {
    let live = true;
    if (round === 0) {
      versionsCached().then(
        (value) => live && setCatalog((current) => current ?? readCatalog(value)),
        () => undefined,
      );
    }
    setRefresh({ state: "running" });
    versions().then(
      (value) => {
        if (!live) return;
        setCatalog(readCatalog(value));
        setRefresh({ state: "done" });
      },
      (error: unknown) => live && setRefresh({ state: "failed", message: rejectionText(error) }),
    );
    return () => {
      live = false;
    };
  }, [round]);

  const grouped = useMemo(() => (catalog ? groupVersions(catalog.entries, { query, groups }) : []), [catalog, query, groups]);

  const toggle = (group: VersionGroup) => {
    const next = new Set(groups);
    if (next.has(group)) next.delete(group);
    else next.add(group);
    setGroups(next);
  };

  return (
    <section class="page">
      <header class="page-header">
        <h1 class="page-title">版本</h1>
        <button type="button" class="button" onClick={() => setRound((r) => r + 1)} disabled={refresh.state === "running"}>
          {refresh.state === "running" ? "正在更新…" : "重新获取"}
        </button>
      </header>
      {refresh.state === "failed" ? (
        <div class="notice notice-error" role="alert" data-testid="versions-error">
          <div>无法获取最新版本目录，下面是已保存的列表。</div>
          <pre class="notice-detail">{refresh.message}</pre>
        </div>
      ) : null}
      {catalog?.builtIn ? <div class="notice">这是内置的常用版本列表，联网后可获取完整目录。</div> : null}
      {catalog?.latest ? (
        <p class="page-note">
          最新正式版 {catalog.latest}
          {catalog.latestSnapshot ? `，最新快照 ${catalog.latestSnapshot}` : ""}
        </p>
      ) : null}
      <div class="toolbar">
        <input
          class="input toolbar-search"
          type="search"
          placeholder="搜索版本号"
          aria-label="搜索版本号"
          value={query}
          onInput={(event) => setQuery((event.target as HTMLInputElement).value)}
        />
        <div class="chips" role="group" aria-label="版本类型">
          {GROUP_ORDER.map((group) => (
            <button
              key={group}
              type="button"
              class={`chip${groups.has(group) ? " chip-on" : ""}`}
              aria-pressed={groups.has(group)}
              onClick={() => toggle(group)}
            >
              {GROUP_LABELS[group]}
            </button>
          ))}
        </div>
      </div>
      {!catalog ? <div class="page-empty">正在读取版本目录…</div> : null}
      {catalog && grouped.length === 0 ? <div class="page-empty">没有符合条件的版本。</div> : null}
      {grouped.map(({ group, entries }) => (
        <div key={group} class="version-group" data-group={group}>
          <h2 class="section-title">
            {GROUP_LABELS[group]}（{entries.length}）
          </h2>
          <ul class="list version-list">
            {entries.map((entry) => (
              <li key={entry.id} class="list-row version-row">
                <span class="list-main">{entry.id}</span>
                <span class="list-meta">{entry.releaseTime ? dateText(entry.releaseTime) : ""}</span>
              </li>
            ))}
          </ul>
        </div>
      ))}
    </section>
  );
}
