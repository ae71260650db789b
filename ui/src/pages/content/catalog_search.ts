// The catalogue page's logic: the filter the user builds, paging through the
// core's 16-result pages, and how each hit is shown and marked.
import type { CatalogAnswer, CatalogFilter, CatalogHit, CatalogSort, ContentKind } from "../../api/catalog";
import type { LocalMod } from "../../api/content";

export const PAGE_SIZE = 16;
export const MAX_OFFSET = 9900;
export const MAX_QUERY = 120;

export const KINDS: [ContentKind, string][] = [
  ["mods", "模组"],
  ["resources", "资源包"],
  ["shaders", "光影包"],
];

export const SORTS: [CatalogSort, string][] = [
  ["relevance", "相关度"],
  ["downloads", "下载量"],
  ["follows", "关注数"],
  ["newest", "最新发布"],
  ["updated", "最近更新"],
];

const CATEGORY_LABELS: Record<string, string> = {
  optimization: "性能优化",
  adventure: "冒险",
  decoration: "装饰",
  equipment: "装备",
  library: "前置库",
  magic: "魔法",
  management: "管理",
  technology: "科技",
  utility: "实用工具",
  worldgen: "世界生成",
  realistic: "写实",
  "semi-realistic": "半写实",
  cartoon: "卡通",
  fantasy: "奇幻",
  "vanilla-like": "原版风格",
  potato: "极低配置",
  low: "低配置",
  medium: "中等配置",
  high: "高配置",
  screenshot: "截图用",
  pbr: "PBR",
  simplistic: "简约",
  themed: "主题",
  "16x": "16x",
  "32x": "32x",
  "64x": "64x",
  "128x": "128x",
  "256x": "256x",
};

// The core accepts every category for every kind; each kind offers the ones
// that mean something for it.
const KIND_CATEGORIES: Record<ContentKind, string[]> = {
  mods: ["optimization", "adventure", "decoration", "equipment", "library", "magic", "management", "technology", "utility", "worldgen"],
  shaders: ["realistic", "semi-realistic", "cartoon", "fantasy", "vanilla-like", "potato", "low", "medium", "high", "screenshot", "pbr"],
  resources: ["simplistic", "themed", "realistic", "cartoon", "fantasy", "vanilla-like", "decoration", "equipment", "pbr", "16x", "32x", "64x", "128x", "256x"],
};

export function categoriesOf(kind: ContentKind): [string, string][] {
  return KIND_CATEGORIES[kind].map((name) => [name, CATEGORY_LABELS[name]]);
}

export interface SearchState {
  kind: ContentKind;
  query: string;
  category: string;
  sort: CatalogSort;
  offset: number;
}

export const INITIAL_SEARCH: SearchState = { kind: "mods", query: "", category: "", sort: "relevance", offset: 0 };

/** Any change but a page turn starts again at the first page; a category the new kind does not offer is dropped. */
export function changeSearch(state: SearchState, change: Partial<Omit<SearchState, "offset">>): SearchState {
  const next = { ...state, ...change, offset: 0 };
  if (next.category !== "" && !KIND_CATEGORIES[next.kind].includes(next.category)) next.category = "";
  return next;
}

export function toFilter(state: SearchState, instanceId: string): CatalogFilter {
  return { kind: state.kind, instance_id: instanceId, query: state.query, category: state.category, sort: state.sort, offset: state.offset };
}

function count(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;
}

export interface Paging {
  page: number;
  pages: number;
  previous: number | null;
  next: number | null;
}

/**
 * Pages by Modrinth's total, which the core does not lower when it drops
 * results that do not fit the instance; the core takes no offset above 9,900.
 */
export function paging(offset: number, totalHits: unknown): Paging {
  const total = count(totalHits);
  const reachable = Math.floor(MAX_OFFSET / PAGE_SIZE) + 1;
  const pages = Math.min(Math.ceil(total / PAGE_SIZE), reachable);
  const page = Math.floor(offset / PAGE_SIZE) + 1;
  const next = offset + PAGE_SIZE;
  return {
    page,
    pages: Math.max(pages, page),
    previous: offset > 0 ? Math.max(0, offset - PAGE_SIZE) : null,
    next: next < total && next <= MAX_OFFSET ? next : null,
  };
}

/** Whether the page shows fewer results than Modrinth had for it: the rest do not fit the instance. */
export function someHidden(answer: CatalogAnswer, offset: number): boolean {
  const expected = Math.max(0, Math.min(PAGE_SIZE, count(answer.total_hits) - offset));
  return answer.compatible && answer.hits.length < expected;
}

export interface HitView {
  project: string;
  title: string;
  author: string;
  description: string;
  downloads: number;
  iconUrl: string | null;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

/** A hit as the list shows it, or null when it names no project to install. */
export function hitView(hit: CatalogHit): HitView | null {
  const project = text(hit.project_id);
  if (project === "") return null;
  return {
    project,
    title: text(hit.title) || text(hit.slug) || project,
    author: text(hit.author),
    description: text(hit.description),
    downloads: count(hit.downloads),
    iconUrl: text(hit.icon_url) || null,
  };
}

export function formatDownloads(downloads: number): string {
  if (downloads >= 100_000_000) return `${trim(downloads / 100_000_000)} 亿`;
  if (downloads >= 10_000) return `${trim(downloads / 10_000)} 万`;
  return String(downloads);
}

function trim(value: number): string {
  return value >= 100 ? String(Math.round(value)) : value.toFixed(1).replace(/\.0$/, "");
}

export type InstalledMark = "enabled" | "disabled" | null;

/** Installed when a file of the instance is known as this project; enabled wins over a disabled copy. */
export function installedMark(project: string, installed: LocalMod[]): InstalledMark {
  const files = installed.filter((mod) => mod.project_id === project);
  if (files.length === 0) return null;
  return files.some((mod) => mod.enabled) ? "enabled" : "disabled";
}
