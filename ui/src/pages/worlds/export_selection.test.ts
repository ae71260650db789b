import { describe, expect, it } from "vitest";

import { blockAtPoint, defaultBounds, overlayRect, recentre, selectionSize, withinLimits } from "./export_selection";

const limits = { zip_horizontal: 1024, max_horizontal: 128, max_height: 256, schem: 1048576, obj: 262144 };
const box = (min_x: number, max_x: number, min_y: number, max_y: number, min_z: number, max_z: number) => ({ min_x, max_x, min_y, max_y, min_z, max_z });

describe("export selection", () => {
  it("starts with a cube around the spawn inside the height range", () => {
    expect(defaultBounds({ spawn_x: 8, spawn_y: 65, spawn_z: -3, min_y: -64, max_y: 319 })).toEqual(box(-8, 23, 57, 88, -19, 12));
    // Near the floor and the ceiling of an old save the cube is pushed inside.
    expect(defaultBounds({ spawn_x: 0, spawn_y: 2, spawn_z: 0, min_y: 0, max_y: 255 })).toEqual(box(-16, 15, 0, 31, -16, 15));
    expect(defaultBounds({ spawn_x: 0, spawn_y: 250, spawn_z: 0, min_y: 0, max_y: 255 })).toEqual(box(-16, 15, 224, 255, -16, 15));
  });

  it("measures inclusive bounds and refuses an inverted box", () => {
    expect(selectionSize(box(0, 127, 0, 63, 0, 127))).toEqual({ width: 128, height: 64, length: 128, blocks: 1048576 });
    expect(selectionSize(box(5, 4, 0, 0, 0, 0))).toBeNull();
  });

  it.each([
    ["schem", box(0, 127, 0, 63, 0, 127), true],
    ["schem", box(0, 127, 0, 64, 0, 127), false],
    ["obj", box(0, 63, 0, 63, 0, 63), true],
    ["obj", box(0, 64, 0, 63, 0, 63), false],
    ["schem", box(0, 128, 0, 0, 0, 0), false],
    ["zip", box(0, 1023, -2048, 2047, 0, 1023), true],
    ["zip", box(0, 1024, 0, 0, 0, 0), false],
  ] as const)("%s limits for %j: %s", (format, bounds, ok) => {
    expect(withinLimits(selectionSize(bounds)!, format, limits)).toBe(ok);
  });

  it("moves the box to a clicked block and keeps its size", () => {
    const moved = recentre(box(-8, 23, 57, 88, -19, 12), 100, -50);
    expect(moved).toEqual(box(85, 116, 57, 88, -65, -34));
    expect(selectionSize(moved)).toEqual(selectionSize(box(-8, 23, 57, 88, -19, 12)));
  });

  it("finds the block under a point of the preview", () => {
    const preview = { min_x: -64, min_z: -64, span: 128 };
    expect(blockAtPoint(preview, 0, 0, 256)).toEqual({ x: -64, z: -64 });
    expect(blockAtPoint(preview, 128, 255.9, 256)).toEqual({ x: 0, z: 63 });
    expect(blockAtPoint({ min_x: -128, min_z: -128, span: 256 }, 300, -5, 256)).toEqual({ x: 127, z: -128 });
  });

  it("draws the box over the preview, clipped to it", () => {
    const preview = { min_x: -64, min_z: -64, span: 128 };
    expect(overlayRect(box(-32, -1, 0, 0, 0, 31), preview)).toEqual({ left: 25, top: 50, width: 25, height: 25 });
    expect(overlayRect(box(32, 200, 0, 0, -100, -33), preview)).toEqual({ left: 75, top: 0, width: 25, height: 25 });
    expect(overlayRect(box(64, 70, 0, 0, 0, 0), preview)).toBeNull();
  });
});
