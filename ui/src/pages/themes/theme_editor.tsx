// The editor of one custom theme: name, author, the eight colours, the corner
// radius and the page pictures, with live contrast hints. Saving goes through
// the core, whose refusal is the last word.
import { useState } from "preact/hooks";

import { colorLabel, contrastHints, hintText, isColor } from "../../themes/contrast";
import { COLOR_KEYS, PAGE_NAMES, type ColorKey, type PageBackground, type PageName, type Theme } from "../../themes/theme_model";
import { BackgroundRow } from "./background_row";
import { ThemeSwatch } from "./theme_card";
import { keepAssetsOf, setBackground } from "./theme_draft";

interface Props {
  initial: Theme;
  onSave: (theme: Theme) => Promise<string | null>;
  onClose: () => void;
}

function ColorField({ name, value, onChange }: { name: ColorKey; value: string; onChange: (value: string) => void }) {
  const valid = isColor(value);
  return (
    <div class="field color-field">
      <label class="field-label" for={`color-${name}`}>
        {colorLabel(name)}
      </label>
      <div class="inline-form">
        <input
          type="color"
          class="color-picker"
          aria-label={`${colorLabel(name)}取色`}
          value={valid ? value.toLowerCase() : "#000000"}
          onInput={(event) => onChange((event.target as HTMLInputElement).value)}
        />
        <input
          id={`color-${name}`}
          class={`input input-small${valid ? "" : " input-invalid"}`}
          data-testid={`color-${name}`}
          value={value}
          spellcheck={false}
          maxLength={7}
          onInput={(event) => onChange((event.target as HTMLInputElement).value)}
        />
      </div>
    </div>
  );
}

export function ThemeEditor({ initial, onSave, onClose }: Props) {
  const [draft, setDraft] = useState<Theme>(initial);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [saved, setSaved] = useState(false);

  const change = (next: Theme) => {
    setDraft(next);
    setSaved(false);
  };
  const setColor = (key: ColorKey) => (value: string) => change({ ...draft, colors: { ...draft.colors, [key]: value } });
  const setPage = (page: PageName) => (value: Partial<PageBackground> | null) => change(setBackground(draft, page, value));
  const hints = contrastHints(draft.colors);

  const save = async (event: Event) => {
    event.preventDefault();
    setSaving(true);
    setError(null);
    const refusal = await onSave(draft);
    setSaving(false);
    if (refusal) setError(refusal);
    else setSaved(true);
  };

  return (
    <form class="theme-editor" data-testid="theme-editor" onSubmit={save} noValidate>
      <div class="theme-editor-head">
        <h2 class="section-title">编辑主题</h2>
        <button type="button" class="button" onClick={onClose}>
          返回主题列表
        </button>
      </div>
      <div class="theme-editor-grid">
        <div>
          <div class="field">
            <label class="field-label" for="theme-name">
              名称
            </label>
            <input id="theme-name" class="input" data-testid="theme-name" value={draft.name} maxLength={40} onInput={(e) => change({ ...draft, name: (e.target as HTMLInputElement).value })} />
          </div>
          <div class="field">
            <label class="field-label" for="theme-author">
              作者
            </label>
            <input id="theme-author" class="input" value={draft.author} maxLength={60} onInput={(e) => change({ ...draft, author: (e.target as HTMLInputElement).value })} />
          </div>
          <div class="field">
            <label class="field-label" for="theme-radius">
              圆角 {draft.radius}px
            </label>
            <input
              id="theme-radius"
              type="range"
              min={0}
              max={24}
              step={1}
              value={draft.radius}
              onInput={(e) => change({ ...draft, radius: Number((e.target as HTMLInputElement).value) })}
            />
          </div>
          <div class="color-grid">
            {COLOR_KEYS.map((key) => (
              <ColorField key={key} name={key} value={draft.colors[key]} onChange={setColor(key)} />
            ))}
          </div>
        </div>
        <div>
          <ThemeSwatch theme={draft} />
          <div class="contrast-hints" data-testid="contrast-hints" aria-live="polite">
            {hints.length === 0 ? (
              <div class="contrast-ok">文字和按钮的对比度都达到 4.5:1。</div>
            ) : (
              hints.map((hint) => (
                <div key={`${hint.ink}-${hint.ground}`} class="contrast-hint">
                  {hintText(hint)}
                </div>
              ))
            )}
          </div>
        </div>
      </div>
      <h2 class="section-title">页面背景</h2>
      <p class="page-note">图片会缩小到 1600×1200 以内并转换为不超过 256 KB 的 JPEG。</p>
      <div class="background-list">
        {PAGE_NAMES.map((page) => (
          <BackgroundRow key={page} page={page} value={draft.backgrounds?.[page]} keepAssets={() => keepAssetsOf(draft)} onChange={setPage(page)} />
        ))}
      </div>
      {error ? (
        <div class="notice notice-error" role="alert" data-testid="theme-save-error">
          {error}
        </div>
      ) : null}
      {saved ? (
        <div class="notice" role="status" data-testid="theme-saved">
          主题已保存并应用。
        </div>
      ) : null}
      <div class="dialog-actions">
        <button type="submit" class="button button-primary" data-testid="theme-save" disabled={saving}>
          {saving ? "正在保存…" : "保存并使用"}
        </button>
      </div>
    </form>
  );
}
