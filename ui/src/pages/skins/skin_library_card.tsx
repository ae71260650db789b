// One skin of the library: its thumbnail, who wears it, and what can be done with it.
import { useState } from "preact/hooks";

import type { LibrarySkin, SkinModel } from "../../api/accounts";
import { SkinCanvas } from "./skin_canvas";

export const MODEL_LABELS: Record<string, string> = { default: "经典", slim: "纤细" };

interface Props {
  skin: LibrarySkin;
  wearers: string[];
  /** Whether the active account wears this skin; null when it cannot wear library skins. */
  worn: boolean | null;
  busy: boolean;
  error: string | null;
  onApply: () => void;
  onTakeOff: () => void;
  onSave: (name: string, model: SkinModel) => Promise<boolean>;
  onExport: () => void;
  onRemove: () => void;
}

export function SkinLibraryCard({ skin, wearers, worn, busy, error, onApply, onTakeOff, onSave, onExport, onRemove }: Props) {
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState(skin.name);
  const [model, setModel] = useState<SkinModel>(skin.model === "slim" ? "slim" : "default");

  const save = async (event: Event) => {
    event.preventDefault();
    if (await onSave(name, model)) setEditing(false);
  };

  return (
    <li class={`skin-card${worn ? " skin-card-worn" : ""}`} data-skin={skin.name} data-testid="library-skin">
      <div class="skin-thumb">
        {skin.image ? (
          <SkinCanvas image={skin.image} model={skin.model} scale={3} frontOnly label={`皮肤 ${skin.name}`} />
        ) : (
          <span class="skin-missing">图片缺失</span>
        )}
      </div>
      {editing ? (
        <form class="skin-edit" onSubmit={save} noValidate>
          <input class="input" aria-label="皮肤名称" value={name} onInput={(e) => setName((e.target as HTMLInputElement).value)} />
          <select class="input" aria-label="手臂模型" value={model} onChange={(e) => setModel((e.target as HTMLSelectElement).value as SkinModel)}>
            <option value="default">经典</option>
            <option value="slim">纤细</option>
          </select>
          <div class="skin-card-actions">
            <button type="submit" class="button button-small button-primary" disabled={busy}>
              保存
            </button>
            <button type="button" class="button button-small" onClick={() => setEditing(false)}>
              取消
            </button>
          </div>
        </form>
      ) : (
        <>
          <div class="skin-name" title={skin.name}>
            {skin.name}
          </div>
          <div class="list-meta">
            {MODEL_LABELS[skin.model] ?? skin.model} · {skin.source}
          </div>
          {wearers.length > 0 ? <div class="skin-wearers">使用者：{wearers.join("、")}</div> : null}
          <div class="skin-card-actions">
            {worn === false ? (
              <button type="button" class="button button-small button-primary" disabled={busy || !skin.image} onClick={onApply}>
                应用
              </button>
            ) : null}
            {worn === true ? (
              <button type="button" class="button button-small" disabled={busy} onClick={onTakeOff}>
                取消使用
              </button>
            ) : null}
            <button type="button" class="button button-small" disabled={busy} onClick={() => setEditing(true)}>
              编辑
            </button>
            <button type="button" class="button button-small" disabled={busy} onClick={onExport}>
              导出
            </button>
            <button type="button" class="button button-small button-danger" disabled={busy} onClick={onRemove}>
              移除
            </button>
          </div>
        </>
      )}
      {error ? (
        <div class="field-error" role="alert">
          {error}
        </div>
      ) : null}
    </li>
  );
}
