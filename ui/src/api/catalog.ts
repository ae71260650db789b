// The catalogue commands of the core: search, installed content, installs.
import { invoke } from "./channel";
import type { LocalMod } from "./content";

export type ContentKind = "mods" | "shaders" | "resources";

export type CatalogSort = "relevance" | "downloads" | "follows" | "newest" | "updated";

/** The search's argument record, exactly the six keys the core accepts. */
export interface CatalogFilter {
  kind: ContentKind;
  instance_id: string | null;
  query: string;
  category: string;
  sort: CatalogSort;
  offset: number;
}

/** One search result as Modrinth gives it; every member may be missing. */
export interface CatalogHit {
  project_id?: unknown;
  slug?: unknown;
  title?: unknown;
  author?: unknown;
  description?: unknown;
  downloads?: unknown;
  icon_url?: unknown;
}

export interface CatalogAnswer {
  hits: CatalogHit[];
  total_hits?: unknown;
  offset?: unknown;
  limit?: unknown;
  shader_loaders: string[];
  source: string;
  compatible: boolean;
  installed: LocalMod[];
  notice: string;
}

export const modCatalogSearch = (filter: CatalogFilter) => invoke<CatalogAnswer>("mod_catalog_search", { filter });
export const modCatalogInventory = (id: string) => invoke<LocalMod[]>("mod_catalog_inventory", { id });
export const contentCatalogInventory = (id: string, kind: ContentKind) =>
  invoke<LocalMod[]>("content_catalog_inventory", { id, kind });
/** Answers the job's identifier; the work is reported through "job-progress". */
export const modCatalogInstall = (id: string, project: string, kind: ContentKind) =>
  invoke<string>("mod_catalog_install", { id, project, kind });

/** Recommended projects: a search answer whose hits carry the AI's reason. */
export interface RecommendAnswer {
  hits?: unknown;
  summary?: unknown;
  installed?: unknown;
}

export const modCatalogRecommend = (id: string) => invoke<RecommendAnswer>("mod_catalog_recommend", { id });

export interface QuickAnswer {
  hits?: unknown;
  total_hits?: unknown;
}

export const modrinthSearch = (query: string, kind: ContentKind) => invoke<QuickAnswer>("modrinth_search", { query, kind });
/** Answers when the file is in place, with the core's success text. */
export const modrinthInstall = (id: string, kind: ContentKind, query: string, project: string | null) =>
  invoke<string>("modrinth_install", { id, kind, query, ...(project ? { project } : {}) });
