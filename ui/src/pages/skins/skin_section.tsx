// Skins: the active account's skin drawn flat, the launcher's own custom
// skin, and the skin library with the skin each offline account wears.
import { useEffect, useState } from "preact/hooks";

import {
  skinDownload,
  skinExport,
  skinImport,
  skinLibrary,
  skinLibraryApply,
  skinLibraryDownload,
  skinLibraryExport,
  skinLibraryImport,
  skinLibraryRemove,
  skinLibraryUpdate,
  skinModel,
  skinProfile,
  skinReset,
  type AccountsView,
  type SkinLibraryView,
  type SkinModel,
  type SkinProfile,
} from "../../api/accounts";
import { rejectionText } from "../../api/answer";
import { openDialog, saveDialog } from "../../api/dialog";
import { activeAccount, wearersBySkin } from "../accounts/account_list";
import { SkinCanvas } from "./skin_canvas";
import { SkinView3d } from "./skin_view_3d";
import { MODEL_LABELS, SkinLibraryCard } from "./skin_library_card";

const PNG_FILTER = [{ name: "PNG 皮肤", extensions: ["png"] }];

async function pickPng(title: string): Promise<string | null> {
  const chosen = await openDialog({ title, filters: PNG_FILTER });
  return typeof chosen === "string" ? chosen : null;
}

type Message = { text: string; error: boolean } | null;

// A file dialog's answer, or null with the refusal shown when it cannot open.
async function choose<T>(dialog: () => Promise<T | null>, show: (m: Message) => void): Promise<T | null> {
  try {
    return await dialog();
  } catch (error) {
    show({ text: rejectionText(error), error: true });
    return null;
  }
}

export function SkinSection({ accounts }: { accounts: AccountsView }) {
  const [profile, setProfile] = useState<SkinProfile | null>(null);
  const [library, setLibrary] = useState<SkinLibraryView | null>(null);
  const [message, setMessage] = useState<Message>(null);
  const [libraryMessage, setLibraryMessage] = useState<Message>(null);
  const [cardError, setCardError] = useState<{ id: string; text: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const [player, setPlayer] = useState("");

  const loadProfile = () =>
    skinProfile().then(setProfile, (error: unknown) => setMessage({ text: rejectionText(error), error: true }));

  useEffect(() => {
    void loadProfile();
    skinLibrary().then(setLibrary, (error: unknown) => setLibraryMessage({ text: rejectionText(error), error: true }));
  }, []);

  const active = activeAccount(accounts);
  const offline = active?.kind === "offline" ? active : null;
  const worn = offline && library ? library.skins.find((skin) => skin.id === library.assignments[offline.id]) ?? null : null;
  const wearers = library ? wearersBySkin(accounts.accounts, library.assignments) : new Map<string, string[]>();

  // The custom skin: each change answers null, so the profile is read again.
  const custom = async (call: () => Promise<unknown>, done: string) => {
    setBusy(true);
    setMessage(null);
    try {
      await call();
      await loadProfile();
      setMessage({ text: done, error: false });
    } catch (error) {
      setMessage({ text: rejectionText(error), error: true });
    } finally {
      setBusy(false);
    }
  };

  // Library changes answer the whole view.
  const change = async (call: () => Promise<SkinLibraryView | null>, done: string | null, cardId?: string) => {
    setBusy(true);
    setLibraryMessage(null);
    setCardError(null);
    try {
      const view = await call();
      if (view) setLibrary(view);
      const text = view?.notice ?? done;
      if (text) setLibraryMessage({ text, error: Boolean(view?.notice) });
      return true;
    } catch (error) {
      if (cardId) setCardError({ id: cardId, text: rejectionText(error) });
      else setLibraryMessage({ text: rejectionText(error), error: true });
      return false;
    } finally {
      setBusy(false);
    }
  };

  const importCustom = async () => {
    const path = await choose(() => pickPng("选择皮肤图片"), setMessage);
    if (path) await custom(() => skinImport(path), "皮肤已导入。");
  };
  const exportCustom = async () => {
    const path = await choose(() => saveDialog({ title: "导出皮肤", defaultPath: "skin.png", filters: PNG_FILTER }), setMessage);
    if (path) await custom(() => skinExport(path), "皮肤已导出。");
  };
  const importLibrary = async () => {
    const path = await choose(() => pickPng("导入到皮肤库"), setLibraryMessage);
    if (path) await change(() => skinLibraryImport(path), "已加入皮肤库。");
  };

  const shown = worn?.image
    ? { image: worn.image, model: worn.model, caption: `皮肤库：${worn.name}` }
    : profile?.image
      ? { image: profile.image, model: profile.model, caption: profile.source || "本机自定义皮肤" }
      : null;

  return (
    <>
      <div class="skin-top">
        <div class="skin-preview card" data-testid="skin-preview">
          <div class="card-label">{active ? `${active.name} 的皮肤` : "当前皮肤"}</div>
          <div class="skin-views">
            <SkinView3d image={shown?.image ?? null} model={shown?.model ?? "default"} label={shown ? `皮肤 3D 预览：${shown.caption}` : "尚未设置皮肤的人物模型"} />
            {shown ? <SkinCanvas image={shown.image} model={shown.model} scale={6} label={`皮肤预览：${shown.caption}`} /> : null}
          </div>
          {shown ? (
            <div class="list-meta skin-caption">
              {MODEL_LABELS[shown.model] ?? shown.model}手臂 · {shown.caption} · 拖动人物可旋转
            </div>
          ) : (
            <div class="list-meta skin-caption skin-empty-note">尚未设置皮肤</div>
          )}
          {active && active.kind !== "offline" ? (
            <p class="field-hint">此账号的皮肤由认证服务管理；这里的皮肤用于离线账号。</p>
          ) : null}
        </div>
        <div class="skin-custom card">
          <div class="card-label">本机自定义皮肤</div>
          <div class="chips" role="group" aria-label="手臂模型">
            {(["default", "slim"] as SkinModel[]).map((model) => (
              <button
                key={model}
                type="button"
                class={`chip${(profile?.model ?? "default") === model ? " chip-on" : ""}`}
                aria-pressed={(profile?.model ?? "default") === model}
                disabled={busy}
                onClick={() => void custom(() => skinModel(model), `已切换为${MODEL_LABELS[model]}模型。`)}
              >
                {MODEL_LABELS[model]}
              </button>
            ))}
          </div>
          <div class="skin-buttons">
            <button type="button" class="button button-small" disabled={busy} onClick={() => void importCustom()}>
              导入
            </button>
            <button type="button" class="button button-small" disabled={busy} onClick={() => void exportCustom()}>
              导出
            </button>
            <button type="button" class="button button-small" disabled={busy} onClick={() => void custom(skinReset, "自定义皮肤已重置。")}>
              重置
            </button>
          </div>
          <form
            class="skin-download"
            onSubmit={(event) => {
              event.preventDefault();
              void custom(() => skinDownload(player), "已下载角色皮肤。");
            }}
          >
            <label class="field-label" for="field-skin-player">
              按角色名下载皮肤
            </label>
            <input id="field-skin-player" class="input" placeholder="角色名或 UUID" value={player} onInput={(e) => setPlayer((e.target as HTMLInputElement).value)} />
            <div class="skin-buttons">
              <button type="submit" class="button button-small" disabled={busy || player.trim() === ""}>
                设为自定义皮肤
              </button>
              <button
                type="button"
                class="button button-small"
                disabled={busy || player.trim() === ""}
                onClick={() => void change(() => skinLibraryDownload(player), "已下载到皮肤库。")}
              >
                加入皮肤库
              </button>
            </div>
          </form>
          {message ? (
            <div class={message.error ? "field-error" : "field-hint"} role={message.error ? "alert" : "status"} data-testid="skin-message">
              {message.text}
            </div>
          ) : null}
        </div>
      </div>

      <header class="page-header skin-library-head">
        <h2 class="section-title">
          皮肤库{library ? `（${library.skins.length}/${library.limit}）` : ""}
        </h2>
        <button type="button" class="button button-small" disabled={busy} onClick={() => void importLibrary()} data-testid="library-import">
          导入到皮肤库
        </button>
      </header>
      {libraryMessage ? (
        <div class={`notice${libraryMessage.error ? " notice-error" : ""}`} role={libraryMessage.error ? "alert" : "status"} data-testid="library-message">
          {libraryMessage.text}
        </div>
      ) : null}
      {!offline ? <p class="page-note">只有离线账号可以使用皮肤库里的皮肤{active ? "；请先切换到离线账号" : ""}。</p> : null}
      {library && library.skins.length === 0 ? <div class="page-empty">皮肤库还是空的。导入 PNG 皮肤，或在上方按角色名下载。</div> : null}
      {library && library.skins.length > 0 ? (
        <ul class="skin-grid">
          {library.skins.map((skin) => (
            <SkinLibraryCard
              key={skin.id}
              skin={skin}
              wearers={wearers.get(skin.id) ?? []}
              worn={offline ? library.assignments[offline.id] === skin.id : null}
              busy={busy}
              error={cardError?.id === skin.id ? cardError.text : null}
              onApply={() => offline && void change(() => skinLibraryApply(skin.id, offline.id), `${offline.name} 已换上「${skin.name}」。`, skin.id)}
              onTakeOff={() => offline && void change(() => skinLibraryApply(null, offline.id), `${offline.name} 不再使用皮肤库皮肤。`, skin.id)}
              onSave={(name, model) => change(() => skinLibraryUpdate(skin.id, name, model), null, skin.id)}
              onExport={async () => {
                const path = await choose(
                  () => saveDialog({ title: "导出皮肤", defaultPath: `${skin.name}.png`, filters: PNG_FILTER }),
                  setLibraryMessage,
                );
                if (path) await change(async () => (await skinLibraryExport(skin.id, path), null), "皮肤已导出。", skin.id);
              }}
              onRemove={() => void change(() => skinLibraryRemove(skin.id), "已从皮肤库移除。", skin.id)}
            />
          ))}
        </ul>
      ) : null}
    </>
  );
}
