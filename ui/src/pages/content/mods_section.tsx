// The mods of one instance: icons from the jars and the catalogue, versions,
// enabled state, and the updates the background check found.
import { useEffect, useRef, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { listen } from "../../api/channel";
import {
  instanceModIcons,
  instanceModUpdate,
  instanceMods,
  modIconsCached,
  modIconsRefresh,
  type LocalMod,
} from "../../api/content";
import type { Instance } from "../../api/types";
import {
  EMPTY_ICONS,
  JAR_ICON_BATCH,
  REMOTE_ICON_BATCH,
  chunks,
  iconOf,
  keepIconsFor,
  missingJarIcons,
  modTitle,
  remoteSources,
  withJarIcons,
  withRemoteIcons,
  type IconStore,
} from "./mod_list";

type Row = { state: "updating" } | { state: "failed"; message: string } | { state: "updated"; title: string };

function loaderText(loader: unknown): string {
  return typeof loader === "string" && loader !== "" ? loader : "原版";
}

export function ModsSection({ instance }: { instance: Instance }) {
  const [mods, setMods] = useState<LocalMod[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [icons, setIcons] = useState<IconStore>(EMPTY_ICONS);
  const [rows, setRows] = useState<Record<string, Row>>({});
  const [round, setRound] = useState(0);
  const previous = useRef<LocalMod[]>([]);
  const iconsRef = useRef<IconStore>(EMPTY_ICONS);
  iconsRef.current = icons;

  useEffect(() => {
    let live = true;
    const update = (change: (icons: IconStore) => IconStore) => live && setIcons((current) => change(current));
    instanceMods(instance.id).then(
      async (list) => {
        if (!live) return;
        const kept = keepIconsFor(previous.current, list, iconsRef.current);
        previous.current = list;
        setIcons(kept);
        setMods(list);
        setError(null);
        // Catalogue icons from the cache at once, the jars' own next, then
        // whatever the cache lacks or holds too long from the network.
        const sources = remoteSources(list);
        for (const batch of chunks(sources, REMOTE_ICON_BATCH))
          await modIconsCached(batch).then((answer) => update((i) => withRemoteIcons(i, answer)), () => undefined);
        for (const batch of chunks(missingJarIcons(list, kept), JAR_ICON_BATCH))
          await instanceModIcons(instance.id, batch).then((answer) => update((i) => withJarIcons(i, answer)), () => undefined);
        for (const batch of chunks(sources, REMOTE_ICON_BATCH))
          await modIconsRefresh(batch).then((answer) => update((i) => withRemoteIcons(i, answer)), () => undefined);
      },
      (failure: unknown) => live && setError(rejectionText(failure)),
    );
    return () => {
      live = false;
    };
  }, [instance.id, round]);

  // The background check found something new for this instance.
  useEffect(() => listen("instance-mods-updated", () => setRound((r) => r + 1)), []);

  const runUpdate = async (mod: LocalMod) => {
    setRows((current) => ({ ...current, [mod.file]: { state: "updating" } }));
    try {
      await instanceModUpdate(instance.id, mod.file);
      setRows((current) => ({ ...current, [mod.file]: { state: "updated", title: mod.update?.name || modTitle(mod) } }));
      setRound((r) => r + 1);
    } catch (failure) {
      setRows((current) => ({ ...current, [mod.file]: { state: "failed", message: rejectionText(failure) } }));
    }
  };

  const updated = Object.values(rows).flatMap((row) => (row.state === "updated" ? [row.title] : []));
  const updating = Object.values(rows).some((row) => row.state === "updating");

  return (
    <>
      <p class="page-note">
        {instance.version} · {loaderText(instance.loader)}
        {mods ? ` · ${mods.length} 个模组` : ""}
        {mods ? ` · ${mods.filter((mod) => mod.update).length} 个可更新` : ""}
      </p>
      {updated.length > 0 ? (
        <div class="notice" role="status" data-testid="mods-updated">
          已更新：{updated.join("、")}
        </div>
      ) : null}
      {error ? (
        <div class="notice notice-error" role="alert">
          {error}
        </div>
      ) : null}
      {!mods && !error ? <div class="page-empty">正在读取模组…</div> : null}
      {mods && mods.length === 0 ? <div class="page-empty">这个实例还没有模组。</div> : null}
      {mods && mods.length > 0 ? (
        <ul class="list mod-list" data-testid="mod-list">
          {mods.map((mod) => {
            const icon = iconOf(mod, icons);
            const row = rows[mod.file];
            return (
              <li key={mod.file} class={`list-row mod-row${mod.enabled ? "" : " mod-row-disabled"}`} data-file={mod.file}>
                {icon ? <img class="mod-icon" src={icon} alt="" width={40} height={40} /> : <span class="mod-icon mod-icon-none" aria-hidden="true">{modTitle(mod).slice(0, 1).toUpperCase()}</span>}
                <span class="mod-text">
                  <span class="list-main">{modTitle(mod)}</span>
                  <span class="list-meta">
                    {mod.version ? `${mod.version} · ` : ""}
                    {loaderText(instance.loader)} · {mod.file}
                  </span>
                  {row?.state === "failed" ? (
                    <span class="field-error" role="alert">
                      {row.message}
                    </span>
                  ) : null}
                </span>
                {mod.enabled ? <span class="badge badge-normal">已启用</span> : <span class="badge badge-muted">已禁用</span>}
                {mod.update ? (
                  <>
                    <span class="badge badge-warning" title={mod.update.name} data-testid="update-badge">
                      有更新：{mod.update.name}
                    </span>
                    <button type="button" class="button button-small button-primary" disabled={updating} onClick={() => void runUpdate(mod)}>
                      {row?.state === "updating" ? "正在更新…" : "更新"}
                    </button>
                  </>
                ) : null}
              </li>
            );
          })}
        </ul>
      ) : null}
    </>
  );
}
