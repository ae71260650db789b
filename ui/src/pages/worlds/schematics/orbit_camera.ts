// The preview's camera: it circles the centre of the schematic's box.
// Matrices are column-major, as WebGL takes them.

export type Mat4 = Float32Array;
export type Vec3 = [number, number, number];

export function perspective(fovY: number, aspect: number, near: number, far: number): Mat4 {
  const f = 1 / Math.tan(fovY / 2);
  const m = new Float32Array(16);
  m[0] = f / aspect;
  m[5] = f;
  m[10] = (far + near) / (near - far);
  m[11] = -1;
  m[14] = (2 * far * near) / (near - far);
  return m;
}

const sub = (a: Vec3, b: Vec3): Vec3 => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const cross = (a: Vec3, b: Vec3): Vec3 => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const dot = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const normalize = (a: Vec3): Vec3 => {
  const length = Math.hypot(a[0], a[1], a[2]) || 1;
  return [a[0] / length, a[1] / length, a[2] / length];
};

export function lookAt(eye: Vec3, target: Vec3, up: Vec3): Mat4 {
  const z = normalize(sub(eye, target));
  const x = normalize(cross(up, z));
  const y = cross(z, x);
  return new Float32Array([x[0], y[0], z[0], 0, x[1], y[1], z[1], 0, x[2], y[2], z[2], 0, -dot(x, eye), -dot(y, eye), -dot(z, eye), 1]);
}

export function multiply(a: Mat4, b: Mat4): Mat4 {
  const m = new Float32Array(16);
  for (let col = 0; col < 4; col += 1) {
    for (let row = 0; row < 4; row += 1) {
      let sum = 0;
      for (let k = 0; k < 4; k += 1) sum += a[k * 4 + row] * b[col * 4 + k];
      m[col * 4 + row] = sum;
    }
  }
  return m;
}

export interface Orbit {
  /** Around the vertical axis, from +z towards +x. */
  yaw: number;
  /** Above the horizontal plane. */
  pitch: number;
  distance: number;
}

export const FOV_Y = Math.PI / 4;
const MAX_PITCH = Math.PI / 2 - 0.01;

/** Seen from above the +x +y +z corner, far enough for the whole box to fit. */
export function fitOrbit(dims: Vec3): Orbit {
  const radius = Math.hypot(dims[0], dims[1], dims[2]) / 2;
  return { yaw: Math.PI / 4, pitch: Math.atan(1 / Math.SQRT2), distance: Math.max(radius, 0.5) / Math.sin(FOV_Y / 2) };
}

export function orbitEye(orbit: Orbit, centre: Vec3): Vec3 {
  const flat = Math.cos(orbit.pitch) * orbit.distance;
  return [centre[0] + flat * Math.sin(orbit.yaw), centre[1] + Math.sin(orbit.pitch) * orbit.distance, centre[2] + flat * Math.cos(orbit.yaw)];
}

export function dragOrbit(orbit: Orbit, dx: number, dy: number): Orbit {
  const pitch = Math.min(MAX_PITCH, Math.max(-MAX_PITCH, orbit.pitch + dy * 0.01));
  return { ...orbit, yaw: orbit.yaw - dx * 0.01, pitch };
}

export function zoomOrbit(orbit: Orbit, wheel: number, fitted: Orbit): Orbit {
  const distance = orbit.distance * Math.exp(wheel * 0.001);
  return { ...orbit, distance: Math.min(fitted.distance * 8, Math.max(fitted.distance / 16, distance)) };
}

/** Projection × view for a canvas of the given aspect. */
export function viewProjection(orbit: Orbit, dims: Vec3, aspect: number): Mat4 {
  const centre: Vec3 = [dims[0] / 2, dims[1] / 2, dims[2] / 2];
  const radius = Math.hypot(dims[0], dims[1], dims[2]) / 2;
  const near = Math.max(0.05, orbit.distance - radius * 2) / 4;
  const far = orbit.distance + radius * 2 + 1;
  return multiply(perspective(FOV_Y, aspect, near, far), lookAt(orbitEye(orbit, centre), centre, [0, 1, 0]));
}
