// The picture a theme lays behind a page, under a veil of the page's own
// background colour. Pictures are fetched once per identifier.
import { createContext } from "preact";
import { useContext, useEffect, useState } from "preact/hooks";

import { backgroundImage } from "../api/themes";
import type { PageBackground } from "./theme_model";

const pictures = new Map<string, Promise<string>>();

/** The stored picture as a data URL; a failed fetch is forgotten so a later page may try again. */
export function pictureOf(id: string): Promise<string> {
  let found = pictures.get(id);
  if (!found) {
    found = backgroundImage(id);
    pictures.set(id, found);
    found.catch(() => pictures.delete(id));
  }
  return found;
}

/** Lets a page that shows one instance say so: that is another page name. */
export const InstanceOpenContext = createContext<(open: boolean) => void>(() => undefined);
export const useReportInstanceOpen = () => useContext(InstanceOpenContext);

export function PageBackdrop({ background }: { background: PageBackground | null }) {
  const [url, setUrl] = useState<string | null>(null);
  const image = background?.image ?? null;
  useEffect(() => {
    setUrl(null);
    if (!image) return;
    let live = true;
    pictureOf(image).then(
      (loaded) => live && setUrl(loaded),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [image]);
  if (!background || !url) return null;
  return (
    <div class="page-backdrop" aria-hidden="true" data-testid="page-backdrop" data-image={background.image}>
      <div
        class="page-backdrop-image"
        style={{ backgroundImage: `url("${url}")`, filter: background.blur > 0 ? `blur(${background.blur}px)` : undefined }}
      />
      <div class="page-backdrop-veil" style={{ opacity: background.overlay }} />
    </div>
  );
}
