import type { ContentKind } from "../../api/instances";

export const CONTENT_KINDS: [ContentKind, string][] = [
  ["mods", "模组"],
  ["shaders", "光影包"],
  ["resources", "资源包"],
  ["screenshots", "截图"],
];

/** A file size as people read it; folders (size 0) show nothing. */
export function sizeText(bytes: number): string {
  if (!(bytes > 0)) return "";
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}
