import { describe, expect, it } from "vitest";

import { figureLayout, type Blit } from "./skin_layout";

const at = (blits: Blit[], dx: number, dy: number) => blits.filter((b) => b.dx === dx && b.dy === dy);

describe("figureLayout", () => {
  it("puts the faces of a 64×64 wide-arm skin where the texture keeps them", () => {
    const layout = figureLayout(64, "default");
    expect(layout.front.slice(0, 6)).toEqual([
      { sx: 8, sy: 8, w: 8, h: 8, dx: 4, dy: 0, flip: false },
      { sx: 20, sy: 20, w: 8, h: 12, dx: 4, dy: 8, flip: false },
      { sx: 44, sy: 20, w: 4, h: 12, dx: 0, dy: 8, flip: false },
      { sx: 36, sy: 52, w: 4, h: 12, dx: 12, dy: 8, flip: false },
      { sx: 4, sy: 20, w: 4, h: 12, dx: 4, dy: 20, flip: false },
      { sx: 20, sy: 52, w: 4, h: 12, dx: 8, dy: 20, flip: false },
    ]);
    // The back shows the back faces, the player's left arm now on the viewer's left.
    expect(at(layout.back, 4, 0)[0]).toMatchObject({ sx: 24, sy: 8 });
    expect(at(layout.back, 4, 8)[0]).toMatchObject({ sx: 32, sy: 20 });
    expect(at(layout.back, 0, 8)[0]).toMatchObject({ sx: 44, sy: 52, w: 4 });
    expect(at(layout.back, 12, 8)[0]).toMatchObject({ sx: 52, sy: 20, w: 4 });
  });

  it("draws slim arms three pixels wide, their back faces one pixel closer", () => {
    const layout = figureLayout(64, "slim");
    expect(at(layout.front, 1, 8)[0]).toMatchObject({ sx: 44, sy: 20, w: 3 });
    expect(at(layout.front, 12, 8)[0]).toMatchObject({ sx: 36, sy: 52, w: 3 });
    expect(at(layout.back, 1, 8)[0]).toMatchObject({ sx: 43, sy: 52, w: 3 });
    expect(at(layout.back, 12, 8)[0]).toMatchObject({ sx: 51, sy: 20, w: 3 });
  });

  it("mirrors the right limbs for the left ones on a 64×32 skin and draws only the hat as second layer", () => {
    const layout = figureLayout(32, "default");
    expect(at(layout.front, 12, 8)).toEqual([{ sx: 44, sy: 20, w: 4, h: 12, dx: 12, dy: 8, flip: true }]);
    expect(at(layout.front, 8, 20)).toEqual([{ sx: 4, sy: 20, w: 4, h: 12, dx: 8, dy: 20, flip: true }]);
    expect(at(layout.back, 0, 8)).toEqual([{ sx: 52, sy: 20, w: 4, h: 12, dx: 0, dy: 8, flip: true }]);
    expect(layout.front).toHaveLength(7);
    expect(layout.front[6]).toMatchObject({ sx: 40, sy: 8, dx: 4, dy: 0 });
    // Nothing is read below the texture's 32 rows.
    expect([...layout.front, ...layout.back].every((b) => b.sy + b.h <= 32)).toBe(true);
  });

  it("layers the second skin layer over the first on a 64×64 skin", () => {
    const layout = figureLayout(64, "default");
    expect(layout.front).toHaveLength(12);
    expect(at(layout.front, 4, 8).map((b) => [b.sx, b.sy])).toEqual([
      [20, 20],
      [20, 36],
    ]);
    expect(at(layout.back, 8, 20).map((b) => [b.sx, b.sy])).toEqual([
      [12, 20],
      [12, 36],
    ]);
    expect([...layout.front, ...layout.back].every((b) => b.sx + b.w <= 64 && b.sy + b.h <= 64)).toBe(true);
  });
});
