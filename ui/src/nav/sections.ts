// The launcher's sections in the order the sidebar lists them.
export type SectionId =
  | "home"
  | "instances"
  | "versions"
  | "accounts"
  | "content"
  | "worlds"
  | "multiplayer"
  | "backup"
  | "assistant"
  | "themes"
  | "updates"
  | "settings";

export interface Section {
  id: SectionId;
  label: string;
}

export const SECTIONS: Section[] = [
  { id: "home", label: "首页" },
  { id: "instances", label: "实例" },
  { id: "versions", label: "版本" },
  { id: "accounts", label: "账号" },
  { id: "content", label: "内容" },
  { id: "worlds", label: "世界" },
  { id: "multiplayer", label: "多人联机" },
  { id: "backup", label: "备份" },
  { id: "assistant", label: "助手" },
  { id: "themes", label: "主题" },
  { id: "updates", label: "更新" },
  { id: "settings", label: "设置" },
];

// "#/instances/new": the section, then what in it to open.
function hashParts(hash: string): [string, string] {
  const path = hash.replace(/^#\/?/, "");
  const slash = path.indexOf("/");
  return slash < 0 ? [path, ""] : [path.slice(0, slash), path.slice(slash + 1)];
}

export function sectionFromHash(hash: string): SectionId {
  const [id] = hashParts(hash);
  return SECTIONS.find((section) => section.id === id)?.id ?? "home";
}

/** What the address names inside its section ("" for the section itself). */
export function sectionPath(hash: string): string {
  return decodeURIComponent(hashParts(hash)[1]);
}
