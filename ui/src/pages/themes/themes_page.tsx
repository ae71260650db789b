// Colour themes: the four built-in ones and the user's own as cards; choosing
// one saves the selection. Custom themes are edited from a copy, deleted,
// exported to a file and imported from one.
import { useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { inWindow } from "../../api/channel";
import { saveDialog } from "../../api/dialog";
import { exportTheme } from "../../api/themes";
import { Dialog } from "../../frame/dialog";
import { BUILTIN_THEMES, type Library, type Theme } from "../../themes/theme_model";
import { useThemeLibraryContext } from "../../themes/use_theme_library";
import { ConfirmDialog } from "../worlds/confirm_dialog";
import { ThemeCard } from "./theme_card";
import { copyOf, exportText, readThemeFile, withTheme, withoutTheme } from "./theme_draft";
import { ThemeEditor } from "./theme_editor";
import "./themes.css";

function ExportDialog({ theme, onClose }: { theme: Theme; onClose: () => void }) {
  const [path, setPath] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState<string | null>(null);
  const write = async (target: string) => {
    setError(null);
    try {
      await exportTheme(target, exportText(theme));
      setDone(target);
    } catch (failure) {
      setError(rejectionText(failure));
    }
  };
  const pick = async () => {
    const chosen = await saveDialog({ title: "导出主题", defaultPath: `${theme.id}.json`, filters: [{ name: "主题", extensions: ["json"] }] }).catch(() => null);
    if (typeof chosen === "string") {
      setPath(chosen);
      await write(chosen);
    }
  };
  return (
    <Dialog title={`导出“${theme.name}”`} testId="theme-export-dialog" onClose={onClose}>
      <div class="field">
        <label class="field-label" for="theme-export-path">
          保存到
        </label>
        <div class="inline-form">
          <input id="theme-export-path" class="input" data-testid="theme-export-path" value={path} spellcheck={false} placeholder="/home/me/主题.json" onInput={(e) => setPath((e.target as HTMLInputElement).value)} />
          {inWindow() ? (
            <button type="button" class="button" onClick={() => void pick()}>
              选择位置…
            </button>
          ) : null}
        </div>
        <div class="field-hint">主题保存为 .json 文件，可分享给朋友导入。</div>
      </div>
      {error ? (
        <div class="notice notice-error" role="alert">
          {error}
        </div>
      ) : null}
      {done ? (
        <div class="notice" role="status" data-testid="theme-exported">
          已导出到 {done}
        </div>
      ) : null}
      <div class="dialog-actions">
        <button type="button" class="button" onClick={onClose}>
          关闭
        </button>
        <button type="button" class="button button-primary" disabled={path.trim() === ""} onClick={() => void write(path.trim())}>
          导出
        </button>
      </div>
    </Dialog>
  );
}

export function ThemesPage() {
  const { library, loadError, save } = useThemeLibraryContext();
  const [editing, setEditing] = useState<Theme | null>(null);
  const [deleting, setDeleting] = useState<Theme | null>(null);
  const [exporting, setExporting] = useState<Theme | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const saveLibrary = async (next: Library): Promise<string | null> => {
    setBusy(true);
    try {
      await save(next);
      return null;
    } catch (failure) {
      return rejectionText(failure);
    } finally {
      setBusy(false);
    }
  };
  const act = async (next: Library) => setError(await saveLibrary(next));

  const importFile = async (file: File | undefined) => {
    if (!file) return;
    setError(null);
    const read = readThemeFile(await file.text());
    if ("error" in read) {
      setError(read.error);
      return;
    }
    await act(withTheme(library, read.theme));
  };

  if (editing) {
    return (
      <section class="page">
        <header class="page-header">
          <h1 class="page-title">主题</h1>
        </header>
        <ThemeEditor
          initial={editing}
          onSave={(theme) => saveLibrary({ ...withTheme(library, theme), selected: theme.id })}
          onClose={() => setEditing(null)}
        />
      </section>
    );
  }

  return (
    <section class="page">
      <header class="page-header">
        <h1 class="page-title">主题</h1>
        <label class="button">
          导入主题…
          <input
            type="file"
            accept=".json,application/json"
            class="visually-hidden"
            data-testid="theme-import-file"
            onChange={(event) => {
              const input = event.target as HTMLInputElement;
              void importFile(input.files?.[0]);
              input.value = "";
            }}
          />
        </label>
      </header>
      {loadError ? (
        <div class="notice notice-error" role="alert">
          {loadError}
        </div>
      ) : null}
      {error ? (
        <div class="notice notice-error" role="alert" data-testid="themes-error">
          {error}
        </div>
      ) : null}
      <h2 class="section-title">内置主题</h2>
      <div class="theme-grid">
        {BUILTIN_THEMES.map((theme) => (
          <ThemeCard key={theme.id} theme={theme} builtin selected={library.selected === theme.id && !library.themes.some((t) => t.id === theme.id)} busy={busy} onChoose={() => void act({ ...library, selected: theme.id })}>
            <button type="button" class="button button-small" onClick={() => setEditing(copyOf(theme))}>
              复制并编辑
            </button>
          </ThemeCard>
        ))}
      </div>
      <h2 class="section-title">我的主题</h2>
      {library.themes.length === 0 ? <div class="page-empty">还没有自定义主题：从任一主题“复制并编辑”开始。</div> : null}
      <div class="theme-grid">
        {library.themes.map((theme, index) => (
          <ThemeCard key={`${theme.id}-${index}`} theme={theme} builtin={false} selected={library.selected === theme.id} busy={busy} onChoose={() => void act({ ...library, selected: theme.id })}>
            <button type="button" class="button button-small" onClick={() => setEditing(structuredClone(theme))}>
              编辑
            </button>
            <button type="button" class="button button-small" onClick={() => setEditing(copyOf(theme))}>
              复制
            </button>
            <button type="button" class="button button-small" onClick={() => setExporting(theme)}>
              导出
            </button>
            <button type="button" class="button button-small button-danger" onClick={() => setDeleting(theme)}>
              删除
            </button>
          </ThemeCard>
        ))}
      </div>
      {deleting ? (
        <ConfirmDialog
          title="删除主题"
          text={`删除“${deleting.name}”？此操作不能撤销。`}
          action="删除"
          testId="theme-delete-dialog"
          onConfirm={async () => {
            const refusal = await saveLibrary(withoutTheme(library, deleting.id));
            if (refusal) throw refusal;
            setDeleting(null);
          }}
          onClose={() => setDeleting(null)}
        />
      ) : null}
      {exporting ? <ExportDialog theme={exporting} onClose={() => setExporting(null)} /> : null}
    </section>
  );
}
