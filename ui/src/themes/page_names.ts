// Which theme background a section shows. Sections without a page name show
// no picture.
import type { SectionId } from "../nav/sections";
import type { PageName } from "./theme_model";

const BY_SECTION: Partial<Record<SectionId, PageName>> = {
  home: "home",
  instances: "instances",
  content: "mods",
  multiplayer: "multiplayer",
  backup: "cloud",
  themes: "themes",
  accounts: "accounts",
  settings: "settings",
  updates: "changelog",
};

/** The page name of a section; the instance list becomes "instance" while one instance is open. */
export function pageNameOf(section: SectionId, instanceOpen: boolean): PageName | null {
  if (section === "instances" && instanceOpen) return "instance";
  return BY_SECTION[section] ?? null;
}

export const PAGE_LABELS: Record<PageName, string> = {
  home: "首页",
  instances: "实例列表",
  instance: "实例详情",
  mods: "内容",
  multiplayer: "多人联机",
  cloud: "备份",
  themes: "主题",
  accounts: "账号",
  settings: "设置",
  changelog: "更新",
};
