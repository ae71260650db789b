// Themes as the core keeps them: eight colours, a corner radius and optional
// pictures behind some pages. The four built-in themes are the launcher's own;
// no command answers them, so the page keeps this copy.

export const COLOR_KEYS = ["background", "surface", "sidebar", "text", "muted", "accent", "onAccent", "border"] as const;
export type ColorKey = (typeof COLOR_KEYS)[number];
export type ThemeColors = Record<ColorKey, string>;

export const PAGE_NAMES = [
  "home",
  "instances",
  "instance",
  "mods",
  "multiplayer",
  "cloud",
  "themes",
  "accounts",
  "settings",
  "changelog",
] as const;
export type PageName = (typeof PAGE_NAMES)[number];

export interface PageBackground {
  image: string;
  overlay: number;
  blur: number;
}

export interface Theme {
  schemaVersion: 1;
  id: string;
  name: string;
  author: string;
  radius: number;
  colors: ThemeColors;
  backgrounds?: Partial<Record<PageName, PageBackground>>;
}

export interface Library {
  selected: string;
  themes: Theme[];
}

function builtin(id: string, name: string, radius: number, c: string[]): Theme {
  const [background, surface, sidebar, text, muted, accent, onAccent, border] = c;
  return {
    schemaVersion: 1,
    id,
    name,
    author: "Tolvaren",
    radius,
    colors: { background, surface, sidebar, text, muted, accent, onAccent, border },
  };
}

export const BUILTIN_THEMES: readonly Theme[] = [
  builtin("ore", "矿石蓝", 16, ["#f3f5f8", "#ffffff", "#e9edf3", "#17253b", "#536278", "#3459d6", "#ffffff", "#d6dee9"]),
  builtin("deep", "深海", 16, ["#121d2e", "#1c2b40", "#152236", "#edf3ff", "#b1c1d8", "#9fbeff", "#142b52", "#3d506b"]),
  builtin("moss", "苔原", 12, ["#edf2ef", "#ffffff", "#dfe9e3", "#18392b", "#4c6759", "#266647", "#ffffff", "#c4d4c9"]),
  builtin("amethyst", "紫水晶", 20, ["#f3f0f8", "#ffffff", "#e9e2f2", "#332745", "#6b5c7c", "#7950ad", "#ffffff", "#d8cde4"]),
];

export const DEFAULT_LIBRARY: Library = { selected: "ore", themes: [] };

export function isBuiltinId(id: string): boolean {
  return BUILTIN_THEMES.some((theme) => theme.id === id);
}

/**
 * A library as the core answers it or as the "launcher-theme-changed" event
 * carries it: an object, or the same object as JSON text. Null when it is
 * neither.
 */
export function readLibrary(payload: unknown): Library | null {
  let value = payload;
  if (typeof value === "string") {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const { selected, themes } = value as { selected?: unknown; themes?: unknown };
  if (typeof selected !== "string" || !Array.isArray(themes)) return null;
  return { selected, themes: themes as Theme[] };
}

/** The theme in use: a custom one of that id first, as the core decides, then a built-in, else ore. */
export function selectedTheme(library: Library): Theme {
  return (
    library.themes.find((theme) => theme.id === library.selected) ??
    BUILTIN_THEMES.find((theme) => theme.id === library.selected) ??
    BUILTIN_THEMES[0]
  );
}
