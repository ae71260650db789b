// The mod list of an instance as the content page shows it: which icon each
// row gets and how icon answers and fresh lists are folded in.
import type { JarIcon, LocalMod, RemoteIcon } from "../../api/content";

// The core's limits per call.
export const JAR_ICON_BATCH = 24;
export const REMOTE_ICON_BATCH = 16;

/** Icons known so far: from the jars by file name, from Modrinth by address. */
export interface IconStore {
  jar: ReadonlyMap<string, string>;
  remote: ReadonlyMap<string, string>;
}

export const EMPTY_ICONS: IconStore = { jar: new Map(), remote: new Map() };

export function modTitle(mod: LocalMod): string {
  return mod.names[0] || mod.ids[0] || mod.file.replace(/\.jar(\.disabled)?$/, "");
}

export function chunks<T>(items: T[], size: number): T[][] {
  const result: T[][] = [];
  for (let i = 0; i < items.length; i += size) result.push(items.slice(i, i + size));
  return result;
}

/** The distinct Modrinth icon addresses of the list, in list order. */
export function remoteSources(mods: LocalMod[]): string[] {
  return [...new Set(mods.flatMap((mod) => (mod.icon_url ? [mod.icon_url] : [])))];
}

/** The mod's own icon wins over the catalogue's; null when neither is known. */
export function iconOf(mod: LocalMod, icons: IconStore): string | null {
  return icons.jar.get(mod.file) ?? (mod.icon_url ? icons.remote.get(mod.icon_url) ?? null : null);
}

// Only data URLs of images are ever put into an <img>.
const IMAGE_URL = /^data:image\/(png|jpeg|gif|webp|svg\+xml);base64,[A-Za-z0-9+/]+=*$/;

export function withJarIcons(icons: IconStore, answer: JarIcon[]): IconStore {
  const jar = new Map(icons.jar);
  for (const { file, image } of answer) if (IMAGE_URL.test(image)) jar.set(file, image);
  return { ...icons, jar };
}

export function withRemoteIcons(icons: IconStore, answer: RemoteIcon[]): IconStore {
  const remote = new Map(icons.remote);
  for (const { url, image } of answer) if (IMAGE_URL.test(image)) remote.set(url, image);
  return { ...icons, remote };
}

/**
 * Icons still valid for a fresh list: a jar icon is kept only while a row
 * with that file and the same stamp remains (an updated jar may carry another
 * icon); catalogue icons depend on the address alone.
 */
export function keepIconsFor(previous: LocalMod[], next: LocalMod[], icons: IconStore): IconStore {
  const stampOf = new Map(previous.map((mod) => [mod.file, mod.stamp]));
  const jar = new Map<string, string>();
  for (const mod of next) {
    const icon = icons.jar.get(mod.file);
    if (icon && stampOf.get(mod.file) === mod.stamp) jar.set(mod.file, icon);
  }
  return { jar, remote: icons.remote };
}

/** Files whose jar icon is still to be asked for. */
export function missingJarIcons(mods: LocalMod[], icons: IconStore): string[] {
  return mods.filter((mod) => !icons.jar.has(mod.file)).map((mod) => mod.file);
}
