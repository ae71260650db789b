import { describe, expect, it } from "vitest";

import { BUILTIN_THEMES } from "../../themes/theme_model";
import { copyOf, keepAssetsOf, readThemeFile, setBackground, withTheme, withoutTheme } from "./theme_draft";

const asset = (c: string) => `bg-${c.repeat(64)}`;

describe("editing themes", () => {
  it("copies under a new lower-case identifier, keeping the name within 40 characters", () => {
    const copy = copyOf(BUILTIN_THEMES[1], () => 0.5);
    expect(copy.id).toMatch(/^custom-[a-z0-9]{10}$/);
    expect(copy.name).toBe("深海 副本");
    expect(copy.author).toBe("");
    expect(copy.colors).toEqual(BUILTIN_THEMES[1].colors);
    const long = copyOf({ ...BUILTIN_THEMES[0], name: "长".repeat(40) });
    expect([...long.name]).toHaveLength(40);
    expect(long.name.endsWith(" 副本")).toBe(true);
  });

  it("replaces a theme of the same identifier or adds it, and deleting the selected one selects ore", () => {
    const a = { ...BUILTIN_THEMES[0], id: "a" };
    const b = { ...BUILTIN_THEMES[1], id: "b" };
    const library = withTheme(withTheme({ selected: "a", themes: [] }, a), b);
    expect(library.themes.map((t) => t.id)).toEqual(["a", "b"]);
    expect(withTheme(library, { ...a, name: "新" }).themes[0].name).toBe("新");
    expect(withoutTheme(library, "a")).toEqual({ selected: "ore", themes: [b] });
    expect(withoutTheme({ ...library, selected: "b" }, "a").selected).toBe("b");
  });

  it("keeps the pictures the draft names, once each", () => {
    let draft = setBackground(BUILTIN_THEMES[0], "home", { image: asset("a") });
    draft = setBackground(draft, "cloud", { image: asset("a") });
    draft = setBackground(draft, "themes", { image: asset("b") });
    draft = setBackground(draft, "home", { overlay: 0.9 });
    expect(draft.backgrounds?.home).toEqual({ image: asset("a"), overlay: 0.9, blur: 0 });
    expect(keepAssetsOf(draft)).toEqual([asset("a"), asset("b")]);
    expect(keepAssetsOf(setBackground(draft, "themes", null))).toEqual([asset("a")]);
  });

  it.each([
    ["{", "主题文件不是有效的 JSON。"],
    ["[1]", "主题文件格式错误。"],
    ["null", "主题文件格式错误。"],
  ])("refuses the file %j", (text, error) => {
    expect(readThemeFile(text)).toEqual({ error });
  });
});
