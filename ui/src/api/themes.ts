// The theme commands of the core.
import { invoke } from "./channel";
import type { Library } from "../themes/theme_model";

export const themeLibrary = () => invoke<unknown>("theme_library");
export const syncThemeLibrary = (library: Library) =>
  invoke<null>("theme_sync_library", { selected: library.selected, themes: library.themes });
export const exportTheme = (path: string, content: string) => invoke<null>("export_theme", { path, content });
export const importBackground = (image: string, keepAssets: string[]) =>
  invoke<string>("theme_background_import", { image, keepAssets });
export const backgroundImage = (id: string) => invoke<string>("theme_background_image", { id });
