import { describe, expect, it } from "vitest";

import { decodeBase64, meshBytes, meshLayout } from "./mesh_layout";

const base64 = (bytes: ArrayLike<number>) => {
  let text = "";
  for (let i = 0; i < bytes.length; i += 1) text += String.fromCharCode(bytes[i]);
  return btoa(text);
};

describe("mesh layout", () => {
  it.each([
    ["xyz-rgba16", 16, 12, null],
    ["xyz-uv-rgba24", 24, 20, 12],
  ])("%s has stride %i, colour at %i, uv at %s", (format, stride, colorOffset, uvOffset) => {
    expect(meshLayout(format)).toEqual({ stride, colorOffset, uvOffset });
  });

  it("refuses an unknown format", () => {
    expect(() => meshLayout("xyz")).toThrow("未知的模型格式");
  });

  it("takes vertex_count × stride bytes and refuses other lengths", () => {
    const six = Array.from({ length: 6 * 16 }, (_, i) => i % 256);
    expect(meshBytes("xyz-rgba16", 6, base64(six)).bytes).toEqual(new Uint8Array(six));
    expect(() => meshBytes("xyz-rgba16", 6, base64(six.slice(0, 95)))).toThrow("顶点数不符");
    expect(() => meshBytes("xyz-uv-rgba24", 6, base64(six))).toThrow("顶点数不符");
    expect(meshBytes("xyz-uv-rgba24", 4, base64(six)).bytes.length).toBe(96);
  });

  it("decodes base64 of every padding and across chunk borders", () => {
    for (const length of [0, 1, 2, 3, 4, 5]) {
      const bytes = Array.from({ length }, (_, i) => 250 - i);
      expect(decodeBase64(base64(bytes))).toEqual(new Uint8Array(bytes));
    }
    // Pieces of 8 characters: 6 bytes each, the last one padded.
    const long = Array.from({ length: 61 }, (_, i) => (i * 7) % 256);
    expect(decodeBase64(base64(long), 8)).toEqual(new Uint8Array(long));
    expect(() => decodeBase64("abc")).toThrow("损坏");
  });
});
