import { describe, expect, it } from "vitest";

import { groupVersions, readCatalog, type VersionGroup } from "./version_catalog";

const all = new Set<VersionGroup>(["release", "preview", "snapshot", "april", "legacy"]);

describe("readCatalog", () => {
  it("reads a fetched catalogue", () => {
    const catalog = readCatalog({
      fetched: 1700000000,
      latest: "1.21.4",
      latest_snapshot: "25w02a",
      schema: 2,
      versions: [
        { group: "snapshot", id: "25w02a", release_time: "2025-01-08T12:00:00+00:00", type: "snapshot" },
        { group: "release", id: "1.21.4", release_time: null, type: "release" },
      ],
    });
    expect(catalog).toMatchObject({ latest: "1.21.4", latestSnapshot: "25w02a", fetched: 1700000000, builtIn: false });
    expect(catalog.entries).toEqual([
      { id: "25w02a", group: "snapshot", releaseTime: "2025-01-08T12:00:00+00:00" },
      { id: "1.21.4", group: "release", releaseTime: null },
    ]);
  });

  it("treats the built-in short list as releases", () => {
    const catalog = readCatalog({ latest: "1.21.1", seed: true, versions: [{ id: "1.21.1" }, { id: "1.8.9" }] });
    expect(catalog.builtIn).toBe(true);
    expect(catalog.entries.map((e) => e.group)).toEqual(["release", "release"]);
  });

  it.each([[null], [[1, 2]], ["text"], [{ versions: "no" }]])("gives an empty catalogue for %j", (value) => {
    expect(readCatalog(value).entries).toEqual([]);
  });

  it("drops entries without a text id, repeated ids and unknown groups fall back", () => {
    const catalog = readCatalog({ versions: [{ id: 5 }, null, { id: "a", group: "weird" }, { id: "a", group: "legacy" }] });
    expect(catalog.entries).toEqual([{ id: "a", group: "release", releaseTime: null }]);
  });
});

describe("groupVersions", () => {
  const entries = readCatalog({
    versions: [
      { id: "25w02a", group: "snapshot" },
      { id: "1.21.4", group: "release" },
      { id: "1.21.4-rc1", group: "preview" },
      { id: "b1.7.3", group: "legacy" },
      { id: "1.20.1", group: "release" },
    ],
  }).entries;

  it("groups in display order and keeps catalogue order inside a group", () => {
    const groups = groupVersions(entries, { query: "", groups: all });
    expect(groups.map((g) => g.group)).toEqual(["release", "preview", "snapshot", "legacy"]);
    expect(groups[0].entries.map((e) => e.id)).toEqual(["1.21.4", "1.20.1"]);
  });

  it("filters by text, ignoring case and surrounding spaces, and by group", () => {
    expect(groupVersions(entries, { query: " 1.21.4 ", groups: all }).map((g) => g.entries.map((e) => e.id))).toEqual([
      ["1.21.4"],
      ["1.21.4-rc1"],
    ]);
    expect(groupVersions(entries, { query: "W02A", groups: all })[0].entries[0].id).toBe("25w02a");
    expect(groupVersions(entries, { query: "", groups: new Set(["legacy"]) })).toEqual([
      { group: "legacy", entries: [{ id: "b1.7.3", group: "legacy", releaseTime: null }] },
    ]);
    expect(groupVersions(entries, { query: "nothing", groups: all })).toEqual([]);
  });
});
