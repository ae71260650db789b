import { describe, expect, it } from "vitest";

import { fitOrbit, lookAt, multiply, orbitEye, perspective, viewProjection, zoomOrbit, type Mat4, type Vec3 } from "./orbit_camera";

const close = (actual: ArrayLike<number>, expected: number[]) => expected.forEach((value, i) => expect(actual[i]).toBeCloseTo(value, 5));

function apply(m: Mat4, p: Vec3): Vec3 {
  const x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
  const y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
  const z = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
  const w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
  return [x / w, y / w, z / w];
}

describe("orbit camera matrices", () => {
  it("builds a perspective projection by hand values", () => {
    // 90 degrees, square, near 1, far 3.
    close(perspective(Math.PI / 2, 1, 1, 3), [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0]);
    // The aspect only narrows x.
    expect(perspective(Math.PI / 2, 2, 1, 3)[0]).toBeCloseTo(0.5, 6);
  });

  it("looks from an eye at a target", () => {
    // From +z at the origin: a plain translation.
    close(lookAt([0, 0, 5], [0, 0, 0], [0, 1, 0]), [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1]);
    // From +x: world -z ends on the camera's right.
    const view = lookAt([5, 0, 0], [0, 0, 0], [0, 1, 0]);
    close(apply(view, [0, 0, -1]), [1, 0, -5]);
  });

  it("multiplies column-major matrices in order", () => {
    const translate = new Float32Array([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1]);
    const scale = new Float32Array([2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1]);
    // Scale first, then translate.
    close(apply(multiply(translate, scale), [1, 1, 1]), [4, 5, 6]);
    close(apply(multiply(scale, translate), [1, 1, 1]), [6, 8, 10]);
  });
});

describe("camera fit", () => {
  it("starts above the +x +y +z corner of the box", () => {
    const dims: Vec3 = [4, 2, 6];
    const eye = orbitEye(fitOrbit(dims), [2, 1, 3]);
    expect(eye[0]).toBeGreaterThan(4);
    expect(eye[1]).toBeGreaterThan(2);
    expect(eye[2]).toBeGreaterThan(6);
    // Along the cube's diagonal: equal offsets on every axis.
    expect(eye[0] - 2).toBeCloseTo(eye[1] - 1, 5);
    expect(eye[2] - 3).toBeCloseTo(eye[1] - 1, 5);
  });

  it("keeps every corner of the box inside the picture", () => {
    for (const dims of [[1, 1, 1], [16, 3, 40], [200, 100, 1]] as Vec3[]) {
      const matrix = viewProjection(fitOrbit(dims), dims, 1.6);
      for (const x of [0, dims[0]])
        for (const y of [0, dims[1]])
          for (const z of [0, dims[2]]) {
            const [px, py, pz] = apply(matrix, [x, y, z]);
            expect(Math.abs(px)).toBeLessThanOrEqual(1);
            expect(Math.abs(py)).toBeLessThanOrEqual(1);
            expect(Math.abs(pz)).toBeLessThanOrEqual(1);
          }
    }
  });

  it("zooms within bounds of the fitted distance", () => {
    const fitted = fitOrbit([10, 10, 10]);
    expect(zoomOrbit(fitted, 1e6, fitted).distance).toBeCloseTo(fitted.distance * 8, 5);
    expect(zoomOrbit(fitted, -1e6, fitted).distance).toBeCloseTo(fitted.distance / 16, 5);
    expect(zoomOrbit(fitted, 100, fitted).distance).toBeGreaterThan(fitted.distance);
  });
});
