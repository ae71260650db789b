import { describe, expect, it } from "vitest";

import { locateTexel, modelFaces } from "./skin_model";

const near = (actual: number[], expected: number[]) => actual.forEach((value, i) => expect(value).toBeCloseTo(expected[i], 6));

describe("the 3D player model's texture layout", () => {
  const classic = modelFaces(64, "default");

  it.each([
    // texture pixel, part, face, where its centre lands
    [[8, 8], "head", "front", [-3.5, 31.5, 4]], // the face's top-left pixel, on the viewer's left
    [[15, 15], "head", "front", [3.5, 24.5, 4]],
    [[24, 8], "head", "back", [3.5, 31.5, -4]], // seen from behind the top-left is the player's left
    [[8, 0], "head", "top", [-3.5, 32, -3.5]], // the top's upper edge lies at the back
    [[0, 8], "head", "right", [-4, 31.5, -3.5]],
    [[20, 20], "body", "front", [-3.5, 23.5, 2]],
    [[44, 20], "rightArm", "front", [-7.5, 23.5, 2]],
    [[36, 52], "leftArm", "front", [4.5, 23.5, 2]],
    [[4, 20], "rightLeg", "front", [-3.5, 11.5, 2]],
    [[20, 52], "leftLeg", "front", [0.5, 11.5, 2]],
  ])("pixel %j is the %s's %s", ([x, y], part, face, point) => {
    const found = locateTexel(classic, x, y);
    expect(found?.face.part).toBe(part);
    expect(found?.face.face).toBe(face);
    expect(found?.face.overlay).toBe(false);
    near(found!.point, point);
  });

  it("puts the second layer just outside the first", () => {
    const hat = locateTexel(classic, 40, 8);
    expect([hat?.face.part, hat?.face.face, hat?.face.overlay]).toEqual(["head", "front", true]);
    near(hat!.point, [-4.5 + 9 / 16, 32.5 - 9 / 16, 4.5]);
    const sleeve = locateTexel(classic, 44, 36);
    expect([sleeve?.face.part, sleeve?.face.face, sleeve?.face.overlay]).toEqual(["rightArm", "front", true]);
  });

  it("gives slim arms three pixels of width", () => {
    const slim = modelFaces(64, "slim");
    const front = slim.find((face) => face.part === "rightArm" && face.face === "front" && !face.overlay)!;
    expect(front.rect).toEqual({ u: 44, v: 20, w: 3, h: 12 });
    near(front.corners[0], [-7, 24, 2]);
    // The arm's back follows its narrower front.
    expect(slim.find((face) => face.part === "rightArm" && face.face === "back" && !face.overlay)!.rect).toEqual({ u: 51, v: 20, w: 3, h: 12 });
    expect(locateTexel(slim, 47, 20)?.face.face).not.toBe("front");
  });

  it("draws the old form's left limbs from the right ones, mirrored", () => {
    const legacy = modelFaces(32, "default");
    expect(legacy.some((face) => face.overlay && face.part !== "head")).toBe(false);
    const arm = (part: string, face: string) => legacy.find((item) => item.part === part && item.face === face && !item.overlay)!;
    expect(arm("leftArm", "front").rect).toEqual(arm("rightArm", "front").rect);
    // The pixel by the body on the right arm is by the body on the left arm too.
    near(arm("rightArm", "front").corners[1], [-4, 24, 2]);
    near(arm("leftArm", "front").corners[1], [4, 24, 2]);
    // Sides trade places: the right arm's outer side is the left arm's outer side.
    expect(arm("leftArm", "left").rect).toEqual(arm("rightArm", "right").rect);
  });

  it("leaves pixels no face uses", () => {
    expect(locateTexel(classic, 0, 0)).toBeNull();
    expect(locateTexel(classic, 60, 2)).toBeNull();
  });
});
