// The editing of custom themes: a copy to start from, and the library after
// a save, a delete or an import. The core checks what is saved; these only
// shape the request.
import { BUILTIN_THEMES, PAGE_NAMES, type Library, type PageName, type Theme } from "../../themes/theme_model";

const NAME_LIMIT = 40;

export function newThemeId(random: () => number = Math.random): string {
  let tail = "";
  while (tail.length < 10) tail += Math.floor(random() * 36).toString(36);
  return `custom-${tail}`;
}

/** A copy under a new identifier, named "… 副本" within the name limit. */
export function copyOf(theme: Theme, random: () => number = Math.random): Theme {
  const suffix = " 副本";
  const chars = [...theme.name];
  const room = NAME_LIMIT - [...suffix].length;
  const name = (chars.length > room ? chars.slice(0, room).join("") : theme.name) + suffix;
  const copy: Theme = structuredClone(theme);
  return { ...copy, id: newThemeId(random), name, author: theme.author === "Tolvaren" ? "" : theme.author };
}

/** The library with `theme` in place of the one of its id, or added at the end. */
export function withTheme(library: Library, theme: Theme): Library {
  const at = library.themes.findIndex((item) => item.id === theme.id);
  const themes = at < 0 ? [...library.themes, theme] : library.themes.map((item, index) => (index === at ? theme : item));
  return { ...library, themes };
}

/** The library without the theme; the selection falls back to ore when it was that theme. */
export function withoutTheme(library: Library, id: string): Library {
  const themes = library.themes.filter((item) => item.id !== id);
  const stillThere = themes.some((item) => item.id === library.selected) || BUILTIN_THEMES.some((item) => item.id === library.selected);
  return { selected: stillThere ? library.selected : "ore", themes };
}

/** The pictures the draft names: the import must not remove them before the draft is saved. */
export function keepAssetsOf(draft: Theme): string[] {
  const ids = new Set<string>();
  for (const page of PAGE_NAMES) {
    const image = draft.backgrounds?.[page]?.image;
    if (image) ids.add(image);
  }
  return [...ids];
}

export function setBackground(draft: Theme, page: PageName, change: { image?: string; overlay?: number; blur?: number } | null): Theme {
  const backgrounds = { ...(draft.backgrounds ?? {}) };
  if (change === null) delete backgrounds[page];
  else {
    const current = backgrounds[page] ?? { image: "", overlay: 0.85, blur: 0 };
    backgrounds[page] = { ...current, ...change };
  }
  return { ...draft, backgrounds };
}

/** A theme file chosen for import: the JSON object it holds, or why it is none. */
export function readThemeFile(text: string): { theme: Theme } | { error: string } {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { error: "主题文件不是有效的 JSON。" };
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) return { error: "主题文件格式错误。" };
  return { theme: value as Theme };
}

/** The text an export writes: the theme as saved, two-space indented. */
export function exportText(theme: Theme): string {
  return JSON.stringify(theme, null, 2);
}
