import { describe, expect, it } from "vitest";

import type { CatalogAnswer } from "../../api/catalog";
import type { LocalMod } from "../../api/content";
import {
  INITIAL_SEARCH,
  categoriesOf,
  changeSearch,
  formatDownloads,
  hitView,
  installedMark,
  paging,
  someHidden,
  toFilter,
} from "./catalog_search";

function answer(hits: number, total: unknown, compatible = true): CatalogAnswer {
  return {
    hits: Array.from({ length: hits }, (_, i) => ({ project_id: `P${i}` })),
    total_hits: total,
    shader_loaders: [],
    source: "modrinth",
    compatible,
    installed: [],
    notice: "",
  };
}

function local(file: string, project: string | null, enabled = true): LocalMod {
  return { file, ids: [], names: [], enabled, version: "", project_id: project, version_id: null, sha1: "", stamp: "", update: null, icon_url: null };
}

describe("paging", () => {
  it.each([
    // offset, total, page, pages, previous, next
    [0, 37, 1, 3, null, 16],
    [16, 37, 2, 3, 0, 32],
    [32, 37, 3, 3, 16, null],
    [0, 16, 1, 1, null, null],
    [0, 17, 1, 2, null, 16],
    [0, 0, 1, 1, null, null],
    [0, "37", 1, 1, null, null],
  ])("offset %d of %j hits", (offset, total, page, pages, previous, next) => {
    expect(paging(offset, total)).toEqual({ page, pages, previous, next });
  });

  it("never offers an offset the core refuses", () => {
    const last = paging(9888, 50_000);
    expect(last).toMatchObject({ page: 619, pages: 619, next: null, previous: 9872 });
    expect(paging(9872, 50_000).next).toBe(9888);
  });
});

describe("changing the filter", () => {
  it("starts again at the first page and sends the six keys", () => {
    const paged = { ...INITIAL_SEARCH, offset: 32 };
    const next = changeSearch(paged, { query: "钠", sort: "downloads" });
    expect(toFilter(next, "inst")).toEqual({ kind: "mods", instance_id: "inst", query: "钠", category: "", sort: "downloads", offset: 0 });
  });

  it("drops a category the new kind does not offer and keeps a shared one", () => {
    const mods = changeSearch(INITIAL_SEARCH, { category: "optimization" });
    expect(changeSearch(mods, { kind: "shaders" }).category).toBe("");
    const decoration = changeSearch(INITIAL_SEARCH, { category: "decoration" });
    expect(changeSearch(decoration, { kind: "resources" }).category).toBe("decoration");
  });

  it("offers labelled categories per kind", () => {
    expect(categoriesOf("resources").map(([name]) => name)).toContain("16x");
    expect(categoriesOf("mods").every(([, label]) => label !== undefined && label !== "")).toBe(true);
  });
});

describe("hits", () => {
  it("reads what Modrinth gives and drops hits without a project", () => {
    expect(hitView({ project_id: "AANobbMI", title: "Sodium", author: "jellysquid3", downloads: 12_345, icon_url: "https://cdn.modrinth.com/i.png" })).toEqual({
      project: "AANobbMI",
      title: "Sodium",
      author: "jellysquid3",
      description: "",
      downloads: 12_345,
      iconUrl: "https://cdn.modrinth.com/i.png",
    });
    expect(hitView({ project_id: "x", slug: "slug", downloads: "9" })).toMatchObject({ title: "slug", downloads: 0, iconUrl: null });
    expect(hitView({ title: "no id" })).toBeNull();
  });

  it.each([
    [950, "950"],
    [12_345, "1.2 万"],
    [1_000_000, "100 万"],
    [250_000_000, "2.5 亿"],
  ])("writes %d downloads as %s", (n, text) => expect(formatDownloads(n)).toBe(text));

  it("marks a project installed by its files, a disabled copy as such", () => {
    const installed = [local("a.jar", "A"), local("b.jar.disabled", "B", false), local("b2.jar", "C"), local("c.jar", null)];
    expect(installedMark("A", installed)).toBe("enabled");
    expect(installedMark("B", installed)).toBe("disabled");
    expect(installedMark("D", installed)).toBeNull();
    expect(installedMark("B", [...installed, local("b-new.jar", "B")])).toBe("enabled");
  });

  it("says results were hidden only when the page had more for it", () => {
    expect(someHidden(answer(11, 100), 0)).toBe(true);
    expect(someHidden(answer(16, 100), 0)).toBe(false);
    expect(someHidden(answer(4, 36), 32)).toBe(false);
    expect(someHidden(answer(3, 36), 32)).toBe(true);
    expect(someHidden(answer(0, 0, false), 0)).toBe(false);
  });
});
