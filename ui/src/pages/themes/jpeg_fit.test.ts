import { describe, expect, it } from "vitest";

import { encodeWithin, fitSize, MAX_BYTES, QUALITIES } from "./jpeg_fit";

describe("fitting a picture into the stored frame", () => {
  it.each([
    [4000, 3000, 1600, 1200],
    [1600, 1200, 1600, 1200],
    [800, 600, 800, 600],
    [3200, 900, 1600, 450],
    [900, 3600, 300, 1200],
    [10000, 1, 1600, 1],
  ])("%d×%d is drawn at %d×%d", (w, h, fw, fh) => {
    expect(fitSize(w, h)).toEqual({ width: fw, height: fh });
  });
});

describe("lowering the quality until the JPEG fits 256 KB", () => {
  // A fake encoder whose output shrinks with the quality.
  const encoder = (bytesAtFull: number, asked: number[]) => async (quality: number) => {
    asked.push(quality);
    return new Blob([new Uint8Array(Math.round(bytesAtFull * quality))]);
  };

  it("keeps the best quality when it already fits", async () => {
    const asked: number[] = [];
    const fitted = await encodeWithin(encoder(100_000, asked));
    expect(fitted?.quality).toBe(QUALITIES[0]);
    expect(asked).toEqual([QUALITIES[0]]);
  });

  it("steps down until the size is at most the limit, exactly the limit included", async () => {
    const asked: number[] = [];
    const fitted = await encodeWithin(encoder(MAX_BYTES / 0.7, asked));
    expect(fitted?.quality).toBe(0.7);
    expect(fitted?.blob.size).toBe(MAX_BYTES);
    expect(asked).toEqual([0.92, 0.85, 0.78, 0.7]);
  });

  it("gives up after the lowest quality", async () => {
    const asked: number[] = [];
    expect(await encodeWithin(encoder(10 * MAX_BYTES, asked))).toBeNull();
    expect(asked).toEqual(QUALITIES);
  });
});
