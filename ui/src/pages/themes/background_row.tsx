// One page's picture in the editor: choose a picture (converted to a small
// JPEG and stored by the core), the veil's strength and the blur.
import { useEffect, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { importBackground } from "../../api/themes";
import { PAGE_LABELS } from "../../themes/page_names";
import { pictureOf } from "../../themes/page_backdrop";
import type { PageBackground, PageName } from "../../themes/theme_model";
import { pictureAsJpeg } from "./jpeg_fit";

interface Props {
  page: PageName;
  value: PageBackground | undefined;
  keepAssets: () => string[];
  onChange: (change: Partial<PageBackground> | null) => void;
}

export function BackgroundRow({ page, value, keepAssets, onChange }: Props) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [preview, setPreview] = useState<string | null>(null);

  useEffect(() => {
    setPreview(null);
    if (!value?.image) return;
    let live = true;
    pictureOf(value.image).then(
      (url) => live && setPreview(url),
      (failure: unknown) => live && setError(rejectionText(failure)),
    );
    return () => {
      live = false;
    };
  }, [value?.image]);

  const choose = async (file: File | undefined) => {
    if (!file) return;
    setBusy(true);
    setError(null);
    try {
      const jpeg = await pictureAsJpeg(file);
      if ("error" in jpeg) {
        setError(jpeg.error);
        return;
      }
      const id = await importBackground(jpeg.url, keepAssets());
      onChange({ image: id });
    } catch (failure) {
      setError(rejectionText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div class="background-row" data-testid={`background-${page}`}>
      <div class="background-thumb" style={preview ? { backgroundImage: `url("${preview}")` } : undefined}>
        {value ? null : <span class="field-hint">无</span>}
      </div>
      <div class="background-fields">
        <div class="background-head">
          <span class="background-page">{PAGE_LABELS[page]}</span>
          <label class={`button button-small${busy ? " button-busy" : ""}`}>
            {busy ? "正在处理…" : value ? "更换图片" : "选择图片"}
            <input
              type="file"
              accept="image/*"
              class="visually-hidden"
              data-testid={`background-file-${page}`}
              disabled={busy}
              onChange={(event) => {
                const input = event.target as HTMLInputElement;
                void choose(input.files?.[0]);
                input.value = "";
              }}
            />
          </label>
          {value ? (
            <button type="button" class="button button-small" onClick={() => onChange(null)}>
              移除
            </button>
          ) : null}
        </div>
        {value ? (
          <div class="background-sliders">
            <label class="field-hint">
              遮罩 {Math.round(value.overlay * 100)}%
              <input
                type="range"
                min={75}
                max={95}
                step={1}
                value={Math.round(value.overlay * 100)}
                onInput={(event) => onChange({ overlay: Number((event.target as HTMLInputElement).value) / 100 })}
              />
            </label>
            <label class="field-hint">
              模糊 {value.blur}px
              <input
                type="range"
                min={0}
                max={16}
                step={1}
                value={value.blur}
                onInput={(event) => onChange({ blur: Number((event.target as HTMLInputElement).value) })}
              />
            </label>
          </div>
        ) : null}
        {error ? (
          <div class="field-error" role="alert">
            {error}
          </div>
        ) : null}
      </div>
    </div>
  );
}
