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
  { id: "multiplayer", label: "多人联机", ready: false },
  { id: "backup", label: "备份", ready: false },
  { id: "assistant", label: "助手", ready: false },
  { id: "settings", label: "设置", ready: true },
];

export function sectionFromHash(hash: string): SectionId {
  const id = hash.replace(/^#\/?/, "");
  return SECTIONS.find((section) => section.id === id)?.id ?? "home";
}
