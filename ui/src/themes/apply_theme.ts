// Puts a theme's colours and radius into the style variables the stylesheet
// declares, on the document's root element.
import type { Theme } from "./theme_model";

export function themeVariables(theme: Theme): Record<string, string> {
  const c = theme.colors;
  return {
    "--background": c.background,
    "--surface": c.surface,
    "--sidebar": c.sidebar,
    "--text": c.text,
    "--muted": c.muted,
    "--accent": c.accent,
    "--on-accent": c.onAccent,
    "--border": c.border,
    "--radius": `${theme.radius}px`,
  };
}

export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  for (const [name, value] of Object.entries(themeVariables(theme))) root.style.setProperty(name, value);
}
