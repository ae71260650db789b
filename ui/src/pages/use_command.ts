// Loads one command's answer for a page, keeping the core's rejection text.
import { useCallback, useEffect, useState } from "preact/hooks";

import { rejectionText } from "../api/answer";

export type Loaded<T> = { state: "loading" } | { state: "ready"; value: T } | { state: "failed"; message: string };

export function useCommand<T>(call: () => Promise<T>): [Loaded<T>, () => void] {
  const [loaded, setLoaded] = useState<Loaded<T>>({ state: "loading" });
  const [round, setRound] = useState(0);
  useEffect(() => {
    let live = true;
    call().then(
      (value) => live && setLoaded({ state: "ready", value }),
      (error: unknown) => live && setLoaded({ state: "failed", message: rejectionText(error) }),
    );
    return () => {
      live = false;
    };
  }, [round]);
  const reload = useCallback(() => {
    setLoaded({ state: "loading" });
    setRound((r) => r + 1);
  }, []);
  return [loaded, reload];
}
