// The content folders of one instance: mods, shader packs, resource packs and
// screenshots, each switched on or off, opened or added to.
import { useEffect, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { inWindow } from "../../api/channel";
import { openDialog } from "../../api/dialog";
import { contentImport, contentOpen, contentToggle, instanceContent, type ContentKind, type ContentListing } from "../../api/instances";
import type { Instance } from "../../api/types";
import { CONTENT_KINDS, sizeText } from "./content_kinds";
import { Tabs } from "../../frame/tabs";
import { CONTENT_CHANGED_EVENT } from "../import/drop_cards";

export function ContentSection({ instance }: { instance: Instance }) {
  const [kind, setKind] = useState<ContentKind>("mods");
  const [listing, setListing] = useState<ContentListing | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [round, setRound] = useState(0);
  const [busy, setBusy] = useState(false);
  const [paths, setPaths] = useState("");

  useEffect(() => {
    let live = true;
    setListing(null);
    instanceContent(instance.id, kind).then(
      (value) => {
        if (!live) return;
        setListing(value);
        setError(null);
      },
      (failure: unknown) => live && setError(rejectionText(failure)),
    );
    return () => {
      live = false;
    };
  }, [instance.id, kind, round]);

  // Mods dropped onto the window for this instance.
  useEffect(() => {
    const onChanged = (event: Event) => {
      if ((event as CustomEvent<{ id: string }>).detail?.id === instance.id) setRound((r) => r + 1);
    };
    window.addEventListener(CONTENT_CHANGED_EVENT, onChanged);
    return () => window.removeEventListener(CONTENT_CHANGED_EVENT, onChanged);
  }, [instance.id]);

  const act = async (action: () => Promise<string | null>) => {
    setBusy(true);
    setError(null);
    setNote(null);
    try {
      setNote(await action());
      setRound((r) => r + 1);
    } catch (failure) {
      setError(rejectionText(failure));
    }
    setBusy(false);
  };
  const importPaths = (list: string[]) => act(async () => `已导入 ${await contentImport(instance.id, kind, list)} 个文件。`);
  const pick = async () => {
    const picked = await openDialog({ title: "选择要导入的文件", multiple: true }).catch(() => null);
    const list = Array.isArray(picked) ? picked : typeof picked === "string" ? [picked] : [];
    if (list.length > 0) await importPaths(list);
  };
  const toggleable = kind !== "screenshots";

  return (
    <div class="content-section">
      <Tabs label="内容分类" tabs={CONTENT_KINDS} current={kind} onSelect={setKind} />
      <div class="toolbar">
        <button type="button" class="button" disabled={busy} onClick={() => void act(async () => (await contentOpen(instance.id, kind), null))}>
          打开文件夹
        </button>
        {inWindow() ? (
          <button type="button" class="button" disabled={busy} onClick={() => void pick()}>
            导入文件…
          </button>
        ) : (
          <span class="inline-form">
            <input class="input" aria-label="要导入的文件路径" placeholder="文件的完整路径，多个用换行分隔" value={paths} onInput={(e) => setPaths((e.target as HTMLInputElement).value)} />
            <button type="button" class="button" disabled={busy || paths.trim() === ""} onClick={() => void importPaths(paths.split("\n").map((p) => p.trim()).filter(Boolean))}>
              导入
            </button>
          </span>
        )}
      </div>
      {listing && kind === "shaders" && !listing.shaders ? <div class="notice notice-warning">这个实例还没有光影组件（Iris 或 OptiFine），光影包不会生效。</div> : null}
      {listing && kind === "mods" && !listing.mods ? <div class="notice notice-warning">这个实例没有安装模组加载器，模组不会加载。</div> : null}
      {listing?.running ? <div class="notice">游戏运行中，退出游戏后才能切换。</div> : null}
      {note ? <div class="notice">{note}</div> : null}
      {error ? (
        <div class="notice notice-error" role="alert" data-testid="content-error">
          {error}
        </div>
      ) : null}
      {!listing && !error ? <div class="page-empty">正在读取…</div> : null}
      {listing && listing.items.length === 0 ? <div class="page-empty">这个文件夹还是空的。</div> : null}
      {listing && listing.items.length > 0 ? (
        <ul class="list" data-testid="content-list">
          {listing.items.map((item) => (
            <li key={item.name} class="list-row content-row" data-name={item.name}>
              <span class="mod-text">
                <span class="list-main">{item.name}</span>
                <span class="list-meta">{sizeText(item.size)}</span>
              </span>
              {toggleable ? (
                <label class="switch">
                  <input type="checkbox" checked={item.enabled} disabled={busy || listing.running} onChange={(e) => void act(async () => (await contentToggle(instance.id, kind, item.name, (e.target as HTMLInputElement).checked), null))} />
                  {item.enabled ? "已启用" : "已禁用"}
                </label>
              ) : null}
              <button type="button" class="button button-small" onClick={() => void act(async () => (await contentOpen(instance.id, kind, item.name), null))}>
                打开
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
