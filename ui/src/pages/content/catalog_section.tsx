// The catalogue inside an instance's content: search by kind, words,
// category and order, page through the results, and install with the
// required dependencies as a job of the jobs panel. For mods the AI service
// can be asked for suggestions, installed the same way.
import { useEffect, useReducer, useRef, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import {
  contentCatalogInventory,
  modCatalogInstall,
  modCatalogInventory,
  modCatalogRecommend,
  modCatalogSearch,
  type CatalogAnswer,
  type ContentKind,
} from "../../api/catalog";
import { listen } from "../../api/channel";
import { modIconsCached, modIconsRefresh, type LocalMod } from "../../api/content";
import type { Instance } from "../../api/types";
import { isJobProgress } from "../../jobs/job_list";
import { CatalogHit } from "./catalog_hit";
import { addedDependencies, installReducer, NO_INSTALLS } from "./catalog_install";
import { readPicks, type RecommendState } from "./catalog_recommend";
import {
  categoriesOf,
  changeSearch,
  hitView,
  INITIAL_SEARCH,
  installedMark,
  KINDS,
  MAX_QUERY,
  paging,
  someHidden,
  SORTS,
  toFilter,
  type HitView,
  type SearchState,
} from "./catalog_search";
import { chunks, EMPTY_ICONS, REMOTE_ICON_BATCH, withRemoteIcons, type IconStore } from "./mod_list";
import { RecommendPanel } from "./recommend_panel";
import { AiSetupNote, useAiConfigured } from "../ai_setup";

const SEARCH_PAUSE_MS = 350;

type Results = { state: "loading" } | { state: "ready"; answer: CatalogAnswer; hits: HitView[] } | { state: "failed"; message: string };

// Stored icons at once, then the rest from the catalogue's CDN.
async function loadIcons(hits: HitView[], live: () => boolean, set: (update: (current: IconStore) => IconStore) => void) {
  const sources = [...new Set(hits.flatMap((hit) => (hit.iconUrl ? [hit.iconUrl] : [])))];
  for (const call of [modIconsCached, modIconsRefresh])
    for (const batch of chunks(sources, REMOTE_ICON_BATCH))
      await call(batch).then((icons) => live() && set((current) => withRemoteIcons(current, icons)), () => undefined);
}

const inventoryOf = (id: string, kind: ContentKind) => (kind === "mods" ? modCatalogInventory(id) : contentCatalogInventory(id, kind));

interface Props {
  instance: Instance;
  // Bumped when something else (the quick install) changed the instance's content.
  changes: number;
  onInstalled: () => void;
}

export function CatalogSection({ instance, changes, onInstalled }: Props) {
  const [search, setSearch] = useState<SearchState>(INITIAL_SEARCH);
  const [draft, setDraft] = useState("");
  const [results, setResults] = useState<Results>({ state: "loading" });
  const [installed, setInstalled] = useState<LocalMod[]>([]);
  const [icons, setIcons] = useState<IconStore>(EMPTY_ICONS);
  const [installs, dispatch] = useReducer(installReducer, NO_INSTALLS);
  const [recommend, setRecommend] = useState<RecommendState>({ state: "idle" });
  const aiConfigured = useAiConfigured();
  const [aiSetup, setAiSetup] = useState(false);
  // Only the latest question's answer is shown; an instance change drops it.
  const asked = useRef(0);
  const before = useRef<Record<string, { kind: ContentKind; list: LocalMod[] }>>({});
  const settled = useRef(new Set<string>());

  useEffect(() => {
    let live = true;
    setResults({ state: "loading" });
    modCatalogSearch(toFilter(search, instance.id)).then(
      async (answer) => {
        if (!live) return;
        const hits = (Array.isArray(answer.hits) ? answer.hits : []).flatMap((hit) => hitView(hit) ?? []);
        setResults({ state: "ready", answer, hits });
        if (Array.isArray(answer.installed)) setInstalled(answer.installed);
        await loadIcons(hits, () => live, setIcons);
      },
      (failure: unknown) => live && setResults({ state: "failed", message: rejectionText(failure) }),
    );
    return () => {
      live = false;
    };
  }, [instance.id, search]);

  useEffect(() => {
    asked.current += 1;
    setRecommend({ state: "idle" });
  }, [instance.id]);

  // Words typed are searched once the typing pauses; Enter searches at once.
  useEffect(() => {
    const timer = window.setTimeout(
      () => setSearch((current) => (current.query === draft ? current : changeSearch(current, { query: draft }))),
      SEARCH_PAUSE_MS,
    );
    return () => window.clearTimeout(timer);
  }, [draft]);

  const ask = async () => {
    if (aiConfigured === false) {
      setAiSetup(true);
      return;
    }
    const question = ++asked.current;
    const live = () => asked.current === question;
    setRecommend({ state: "asking" });
    try {
      const picks = readPicks(await modCatalogRecommend(instance.id));
      if (!live()) return;
      setRecommend({ state: "ready", picks });
      if (picks.installed && search.kind === "mods") setInstalled(picks.installed);
      await loadIcons(picks.picks, live, setIcons);
    } catch (failure) {
      if (live()) setRecommend({ state: "failed", message: rejectionText(failure) });
    }
  };

  useEffect(() => {
    let live = true;
    inventoryOf(instance.id, search.kind).then((list) => live && setInstalled(list), () => undefined);
    return () => {
      live = false;
    };
  }, [instance.id, search.kind, changes]);

  useEffect(() => listen("job-progress", (payload) => isJobProgress(payload) && dispatch({ type: "progress", event: payload })), []);

  // An ended install: the list of installed content again, and what came with the project.
  useEffect(() => {
    for (const [project, row] of Object.entries(installs.rows)) {
      if (row.state !== "installed" || settled.current.has(row.job)) continue;
      settled.current.add(row.job);
      const start = before.current[project];
      const kind = start?.kind ?? search.kind;
      inventoryOf(instance.id, kind).then(
        (list) => {
          if (kind === search.kind) setInstalled(list);
          dispatch({ type: "added", project, added: start ? addedDependencies(start.list, list, project) : [] });
          onInstalled();
        },
        () => dispatch({ type: "added", project, added: [] }),
      );
    }
  }, [installs.rows]);

  const install = async (hit: HitView) => {
    before.current[hit.project] = { kind: search.kind, list: installed };
    dispatch({ type: "start", project: hit.project });
    try {
      const job = await modCatalogInstall(instance.id, hit.project, search.kind);
      dispatch({ type: "job", project: hit.project, job });
    } catch (failure) {
      dispatch({ type: "refused", project: hit.project, message: rejectionText(failure) });
    }
  };

  const change = (next: Partial<Omit<SearchState, "offset">>) => setSearch((current) => changeSearch(current, next));
  const pages = results.state === "ready" ? paging(search.offset, results.answer.total_hits) : null;
  const turn = (offset: number | null) => offset !== null && setSearch((current) => ({ ...current, offset }));

  return (
    <div class="catalog" data-testid="catalog">
      <form
        class="toolbar catalog-toolbar"
        onSubmit={(event) => {
          event.preventDefault();
          change({ query: draft });
        }}
      >
        <div class="chips" role="group" aria-label="内容类型">
          {KINDS.map(([kind, label]) => (
            <button key={kind} type="button" class={`chip${search.kind === kind ? " chip-on" : ""}`} aria-pressed={search.kind === kind} onClick={() => change({ kind })}>
              {label}
            </button>
          ))}
        </div>
        <input
          class="input toolbar-search"
          type="search"
          placeholder="搜索 Modrinth"
          aria-label="搜索词"
          maxLength={MAX_QUERY}
          value={draft}
          onInput={(event) => setDraft((event.target as HTMLInputElement).value)}
        />
        <select class="input input-inline" aria-label="分类" value={search.category} onChange={(event) => change({ category: (event.target as HTMLSelectElement).value })}>
          <option value="">全部分类</option>
          {categoriesOf(search.kind).map(([name, label]) => (
            <option key={name} value={name}>
              {label}
            </option>
          ))}
        </select>
        {search.kind === "mods" ? (
          <button type="button" class="button" data-testid="recommend-open" disabled={recommend.state === "asking"} onClick={() => void ask()}>
            AI 推荐
          </button>
        ) : null}
        <select class="input input-inline" aria-label="排序" value={search.sort} onChange={(event) => change({ sort: (event.target as HTMLSelectElement).value as SearchState["sort"] })}>
          {SORTS.map(([sort, label]) => (
            <option key={sort} value={sort}>
              按{label}
            </option>
          ))}
        </select>
      </form>
      {search.kind === "mods" && aiSetup ? <AiSetupNote what="AI 推荐" /> : null}
      {search.kind === "mods" ? (
        <RecommendPanel
          state={recommend}
          installed={installed}
          icons={icons}
          installs={installs}
          onAsk={() => void ask()}
          onClose={() => {
            asked.current += 1;
            setRecommend({ state: "idle" });
          }}
          onInstall={(pick) => void install(pick)}
        />
      ) : null}
      {results.state === "loading" ? <div class="page-empty">正在搜索…</div> : null}
      {results.state === "failed" ? (
        <div class="notice notice-error" role="alert" data-testid="catalog-error">
          {results.message}
        </div>
      ) : null}
      {results.state === "ready" && !results.answer.compatible ? (
        <div class="notice notice-warning" role="status" data-testid="catalog-notice">
          {results.answer.notice}
        </div>
      ) : null}
      {results.state === "ready" && results.answer.compatible && results.hits.length === 0 ? (
        <div class="page-empty">没有适用于这个实例的结果，换个搜索词或分类试试。</div>
      ) : null}
      {results.state === "ready" && results.hits.length > 0 ? (
        <ul class="list catalog-list" data-testid="catalog-hits">
          {results.hits.map((hit) => (
            <CatalogHit
              key={hit.project}
              hit={hit}
              icon={hit.iconUrl ? icons.remote.get(hit.iconUrl) ?? null : null}
              mark={installedMark(hit.project, installed)}
              row={installs.rows[hit.project]}
              onInstall={() => void install(hit)}
            />
          ))}
        </ul>
      ) : null}
      {results.state === "ready" && someHidden(results.answer, search.offset) ? (
        <p class="page-note" data-testid="catalog-hidden">本页部分结果不适用于这个实例的游戏版本或加载器，已隐藏。</p>
      ) : null}
      {pages && pages.pages > 1 ? (
        <nav class="pager" aria-label="翻页">
          <button type="button" class="button button-small" disabled={pages.previous === null} onClick={() => turn(pages.previous)}>
            上一页
          </button>
          <span class="pager-text" data-testid="catalog-page">
            第 {pages.page} 页，共 {pages.pages} 页
          </span>
          <button type="button" class="button button-small" disabled={pages.next === null} onClick={() => turn(pages.next)}>
            下一页
          </button>
        </nav>
      ) : null}
    </div>
  );
}
