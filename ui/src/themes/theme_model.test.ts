import { describe, expect, it } from "vitest";

import { applyTheme, themeVariables } from "./apply_theme";
import { pageNameOf } from "./page_names";
import { BUILTIN_THEMES, readLibrary, selectedTheme } from "./theme_model";

const custom = { ...BUILTIN_THEMES[1], id: "mine", name: "我的", radius: 7.5 };

describe("the library as the core and the theme event carry it", () => {
  it.each([
    ["an object", { selected: "deep", themes: [] }],
    ["its compact text", '{"selected":"deep","themes":[]}'],
  ])("reads %s", (_, payload) => {
    expect(readLibrary(payload)).toEqual({ selected: "deep", themes: [] });
  });

  it.each([["not json {"], [null], [[1]], [{ selected: 1, themes: [] }], [{ selected: "ore" }]])("refuses %j", (payload) => {
    expect(readLibrary(payload)).toBeNull();
  });

  it("selects a custom theme before a built-in one and falls back to ore", () => {
    expect(selectedTheme({ selected: "mine", themes: [custom] }).name).toBe("我的");
    expect(selectedTheme({ selected: "moss", themes: [custom] }).id).toBe("moss");
    expect(selectedTheme({ selected: "gone", themes: [] }).id).toBe("ore");
  });
});

describe("applying a theme", () => {
  it("sets the nine variables the stylesheet declares, the radius in pixels", () => {
    expect(themeVariables(custom)).toEqual({
      "--background": "#121d2e",
      "--surface": "#1c2b40",
      "--sidebar": "#152236",
      "--text": "#edf3ff",
      "--muted": "#b1c1d8",
      "--accent": "#9fbeff",
      "--on-accent": "#142b52",
      "--border": "#3d506b",
      "--radius": "7.5px",
    });
    const set: Record<string, string> = {};
    applyTheme(custom, { style: { setProperty: (name: string, value: string) => (set[name] = value) } } as unknown as HTMLElement);
    expect(set["--background"]).toBe("#121d2e");
  });
});

describe("the page a section shows a picture on", () => {
  it.each([
    ["home", false, "home"],
    ["instances", false, "instances"],
    ["instances", true, "instance"],
    ["content", false, "mods"],
    ["multiplayer", false, "multiplayer"],
    ["backup", false, "cloud"],
    ["themes", false, "themes"],
    ["accounts", false, "accounts"],
    ["settings", false, "settings"],
    ["updates", false, "changelog"],
    ["versions", false, null],
    ["worlds", false, null],
    ["assistant", false, null],
  ] as const)("%s (one instance open: %s) is %s", (section, open, page) => {
    expect(pageNameOf(section, open)).toBe(page);
  });
});
