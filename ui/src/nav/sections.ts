// The launcher's sections in the order the sidebar lists them. Sections whose
// pages are not built yet say so plainly instead of showing empty controls.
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
  ready: boolean;
}

export const SECTIONS: Section[] = [
  { id: "home", label: "首页", ready: true },
  { id: "instances", label: "实例", ready: true },
  { id: "versions", label: "版本", ready: true },
  { id: "accounts", label: "账号", ready: true },
  { id: "content", label: "内容", ready: true },
  { id: "worlds", label: "世界", ready: true },
  { id: "multiplayer", label: "多人联机", ready: true },
  { id: "backup", label: "备份", ready: true },
  { id: "assistant", label: "助手", ready: true },
  { id: "themes", label: "主题", ready: true },
  { id: "updates", label: "更新", ready: true },
  { id: "settings", label: "设置", ready: true },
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
