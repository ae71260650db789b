import { describe, expect, it } from "vitest";

import { readPicks } from "./catalog_recommend";

describe("recommended projects", () => {
  it("keeps each pick with its reason, in the order the core gave", () => {
    const picks = readPicks({
      summary: "补充性能与界面模组。",
      hits: [
        { project_id: "P1", title: "Mod Menu", author: "a", downloads: 12, icon_url: "https://cdn/x.png", recommendation_reason: "查看模组列表" },
        { project_id: "P2", slug: "fabric-api", recommendation_reason: "前置库" },
      ],
      installed: [],
    });
    expect(picks.summary).toBe("补充性能与界面模组。");
    expect(picks.picks.map((pick) => [pick.project, pick.title, pick.reason, pick.iconUrl])).toEqual([
      ["P1", "Mod Menu", "查看模组列表", "https://cdn/x.png"],
      ["P2", "fabric-api", "前置库", null],
    ]);
    expect(picks.installed).toEqual([]);
  });

  it.each([
    ["no hits member", {}],
    ["hits not a list", { hits: "x" }],
    ["hits without a project", { hits: [{ title: "x" }, null, 3, { project_id: "" }] }],
  ])("shows nothing to install for %s", (_name, answer) => {
    const picks = readPicks(answer);
    expect(picks.picks).toEqual([]);
    expect(picks.summary).toBe("");
    expect(picks.installed).toBeNull();
  });

  it("shows an empty reason rather than a value that is not text", () => {
    expect(readPicks({ hits: [{ project_id: "P", recommendation_reason: 5 }] }).picks[0].reason).toBe("");
  });
});
