import { describe, expect, it } from "vitest";

import { contrastHints, contrastRatio, hintText, relativeLuminance } from "./contrast";
import { BUILTIN_THEMES } from "./theme_model";

describe("contrast as the core checks it", () => {
  it.each([
    ["#000000", "#ffffff", 21, 21],
    ["#777777", "#ffffff", 4.47, 4.49],
    ["#767676", "#FFFFFF", 4.53, 4.55],
    ["#123456", "#123456", 1, 1],
  ])("%s on %s lies between %d and %d", (a, b, low, high) => {
    expect(contrastRatio(a, b)).toBeGreaterThanOrEqual(low);
    expect(contrastRatio(a, b)).toBeLessThanOrEqual(high);
    expect(contrastRatio(b, a)).toBe(contrastRatio(a, b));
  });

  it("linearises below the 0.04045 threshold", () => {
    // 10/255 = 0.0392: below the threshold, divided by 12.92.
    expect(relativeLuminance("#0a0a0a")).toBeCloseTo(10 / 255 / 12.92, 10);
  });

  it("finds nothing wrong in the built-in themes; amethyst's muted on sidebar is the lowest at about 4.8", () => {
    for (const theme of BUILTIN_THEMES) expect(contrastHints(theme.colors)).toEqual([]);
    const c = BUILTIN_THEMES[3].colors;
    expect(contrastRatio(c.muted, c.sidebar)).toBeCloseTo(4.8, 1);
  });

  it("names every failing pair in the core's order, the button apart, and skips colours not yet written", () => {
    const colors = { ...BUILTIN_THEMES[0].colors, text: "#777777", background: "#ffffff", surface: "#ffffff", onAccent: "#3459d6", sidebar: "#fff" };
    const hints = contrastHints(colors);
    expect(hints.map((h) => `${h.ink}/${h.ground}`)).toEqual(["text/background", "text/surface", "onAccent/accent"]);
    expect(hintText(hints[0])).toBe("正文在页面背景上只有 4.48:1，至少需要 4.5:1");
  });

  it("never shows a failing ratio rounded up to 4.50", () => {
    expect(hintText({ ink: "text", ground: "surface", ratio: 4.4999 })).toContain("4.49:1");
  });
});
