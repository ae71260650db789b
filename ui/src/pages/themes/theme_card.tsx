// One theme as a card: its name, its colours as a small preview, and what can
// be done with it.
import type { ComponentChildren } from "preact";

import type { Theme } from "../../themes/theme_model";

export function ThemeSwatch({ theme }: { theme: Theme }) {
  const c = theme.colors;
  return (
    <div class="theme-swatch" style={{ background: c.background, borderColor: c.border, borderRadius: `${Math.min(theme.radius, 16)}px` }} aria-hidden="true">
      <div class="theme-swatch-side" style={{ background: c.sidebar }} />
      <div class="theme-swatch-body">
        <div class="theme-swatch-card" style={{ background: c.surface, borderColor: c.border }}>
          <span style={{ color: c.text }}>Aa</span>
          <span style={{ color: c.muted }}>文字</span>
        </div>
        <span class="theme-swatch-button" style={{ background: c.accent, color: c.onAccent }}>
          按钮
        </span>
      </div>
    </div>
  );
}

interface Props {
  theme: Theme;
  selected: boolean;
  builtin: boolean;
  busy: boolean;
  onChoose: () => void;
  children?: ComponentChildren;
}

export function ThemeCard({ theme, selected, builtin, busy, onChoose, children }: Props) {
  return (
    <div class={`card theme-card${selected ? " theme-card-selected" : ""}`} data-testid={`theme-${theme.id}`} data-selected={selected}>
      <ThemeSwatch theme={theme} />
      <div class="theme-card-name">
        <span class="theme-card-title">{theme.name}</span>
        {builtin ? <span class="badge badge-muted">内置</span> : null}
      </div>
      <div class="field-hint">{theme.author ? `作者：${theme.author}` : "自定义主题"}</div>
      <div class="theme-card-actions">
        <button type="button" class={`button button-small${selected ? "" : " button-primary"}`} disabled={selected || busy} onClick={onChoose}>
          {selected ? "使用中" : "使用"}
        </button>
        {children}
      </div>
    </div>
  );
}
