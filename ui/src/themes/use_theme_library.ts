// The theme library for the whole frame: read at start, saved by the themes
// page, replaced when the assistant applies a theme; the selected theme is put
// into the style variables each time.
import { createContext } from "preact";
import { useCallback, useContext, useEffect, useState } from "preact/hooks";

import { rejectionText } from "../api/answer";
import { listen } from "../api/channel";
import { syncThemeLibrary, themeLibrary } from "../api/themes";
import { applyTheme } from "./apply_theme";
import { DEFAULT_LIBRARY, readLibrary, selectedTheme, type Library } from "./theme_model";

export interface ThemeLibraryState {
  library: Library;
  /** Why the saved library could not be read, if it could not. */
  loadError: string | null;
  /** Saves through the core; rejects with its text, and applies nothing then. */
  save: (library: Library) => Promise<void>;
}

export const ThemeLibraryContext = createContext<ThemeLibraryState>({
  library: DEFAULT_LIBRARY,
  loadError: null,
  save: async () => undefined,
});

export const useThemeLibraryContext = () => useContext(ThemeLibraryContext);

export function useThemeLibraryState(): ThemeLibraryState {
  const [library, setLibrary] = useState<Library>(DEFAULT_LIBRARY);
  const [loadError, setLoadError] = useState<string | null>(null);

  const take = useCallback((next: Library) => {
    setLibrary(next);
    applyTheme(selectedTheme(next));
  }, []);

  useEffect(() => {
    themeLibrary().then(
      (answer) => {
        const read = readLibrary(answer);
        if (read) take(read);
      },
      (error: unknown) => setLoadError(rejectionText(error)),
    );
    return listen("launcher-theme-changed", (payload) => {
      const read = readLibrary(payload);
      if (read) {
        setLoadError(null);
        take(read);
      }
    });
  }, [take]);

  const save = useCallback(
    async (next: Library) => {
      await syncThemeLibrary(next);
      // The core stores the normalised form: read it back rather than keep ours.
      const read = readLibrary(await themeLibrary().catch(() => next));
      setLoadError(null);
      take(read ?? next);
    },
    [take],
  );

  return { library, loadError, save };
}
