import { describe, expect, it } from "vitest";

import { countText, dimensionsText, formatBytes, formatWord, limitsText, modifiedText, pathLines } from "./schematic_text";

describe("schematic texts", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1536, "1.5 KB"],
    [17 * 1_048_576 + 1, "17 MB"],
  ])("size %i reads %s", (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it("reads dates and a missing date", () => {
    const millis = new Date(2026, 2, 4, 5, 6).getTime();
    expect(modifiedText(millis)).toBe("2026-03-04 05:06");
    expect(modifiedText(0)).toBe("未知");
  });

  it("names formats, counts and the machine limits", () => {
    expect(formatWord("litematic")).toBe("Litematica");
    expect(formatWord("schem")).toBe("Sponge");
    expect(countText(3)).toBe("3 个原理图");
    expect(dimensionsText([3, 4, 5])).toBe("3 × 4 × 5");
    const limits = { max_file_bytes: 1, max_preview_bytes: 16 * 1_048_576, max_volume: 1, max_blocks: 1, max_faces: 1_500_000, thumbnail_max_volume: 1, thumbnail_max_bytes: 1 };
    expect(limitsText(limits)).toBe("本机预览上限：16 MB · 1,500,000 个面");
  });

  it("takes one path a line, trimmed, skipping blank lines", () => {
    expect(pathLines(" /a/b.schem \n\n/c d/e.litematic\r\n")).toEqual(["/a/b.schem", "/c d/e.litematic"]);
  });
});
