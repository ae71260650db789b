// The player model as boxes, and where each face of each box takes its
// pixels on the skin texture. Units are texture pixels; the model stands on
// y = 0, faces +z (towards the viewer) and its right side is at -x.
//
// A box at texture (u, v) of width w, height h and depth d is unwrapped as:
// top (u+d, v) and bottom (u+d+w, v), each w×d; then in the row below, the
// right side (u, v+d), front (u+d, v+d), left side (u+d+w, v+d) and back
// (u+2d+w, v+d), each as tall as the box.

export type Vec3 = [number, number, number];

export type FaceName = "front" | "back" | "right" | "left" | "top" | "bottom";

export interface Rect {
  u: number;
  v: number;
  w: number;
  h: number;
}

export interface ModelFace {
  part: string;
  face: FaceName;
  overlay: boolean;
  rect: Rect;
  /** Where the texture rect's top-left, top-right and bottom-left corners land. */
  corners: [Vec3, Vec3, Vec3];
  /** Outward normal, for culling and light. */
  normal: Vec3;
}

interface Box {
  part: string;
  min: Vec3;
  max: Vec3;
  u: number;
  v: number;
  overlay: boolean;
  /** The old texture form's left limbs: the right ones' pixels, mirrored. */
  mirror: boolean;
}

function inflate(box: Box, by: number): Box {
  return { ...box, min: box.min.map((c) => c - by) as Vec3, max: box.max.map((c) => c + by) as Vec3 };
}

function facesOf(box: Box): ModelFace[] {
  const [x0, y0, z0] = box.min;
  const [x1, y1, z1] = box.max;
  // Texture sizes are the unscaled box's, whatever the inflation.
  const inflation = box.overlay ? (box.part === "head" ? 0.5 : 0.25) : 0;
  const w = Math.round(x1 - x0 - 2 * inflation);
  const h = Math.round(y1 - y0 - 2 * inflation);
  const d = Math.round(z1 - z0 - 2 * inflation);
  const { u, v } = box;
  const rects: Record<FaceName, Rect> = {
    top: { u: u + d, v, w, h: d },
    bottom: { u: u + d + w, v, w, h: d },
    right: { u, v: v + d, w: d, h },
    front: { u: u + d, v: v + d, w, h },
    left: { u: u + d + w, v: v + d, w: d, h },
    back: { u: u + 2 * d + w, v: v + d, w, h },
  };
  const shape: Record<FaceName, { corners: [Vec3, Vec3, Vec3]; normal: Vec3 }> = {
    front: { corners: [[x0, y1, z1], [x1, y1, z1], [x0, y0, z1]], normal: [0, 0, 1] },
    back: { corners: [[x1, y1, z0], [x0, y1, z0], [x1, y0, z0]], normal: [0, 0, -1] },
    right: { corners: [[x0, y1, z0], [x0, y1, z1], [x0, y0, z0]], normal: [-1, 0, 0] },
    left: { corners: [[x1, y1, z1], [x1, y1, z0], [x1, y0, z1]], normal: [1, 0, 0] },
    top: { corners: [[x0, y1, z0], [x1, y1, z0], [x0, y1, z1]], normal: [0, 1, 0] },
    bottom: { corners: [[x0, y0, z1], [x1, y0, z1], [x0, y0, z0]], normal: [0, -1, 0] },
  };
  return (Object.keys(shape) as FaceName[]).map((face) => {
    const { normal } = shape[face];
    let corners = shape[face].corners;
    let rect = rects[face];
    if (box.mirror) {
      // Mirrored across the box's middle: the two sides trade pixels and
      // every face runs its texture the other way.
      if (face === "right") rect = rects.left;
      if (face === "left") rect = rects.right;
      const [tl, tr, bl] = corners;
      corners = [tr, tl, [bl[0] + tr[0] - tl[0], bl[1] + tr[1] - tl[1], bl[2] + tr[2] - tl[2]]];
    }
    return { part: box.part, face, overlay: box.overlay, rect, corners, normal };
  });
}

/** Every face of the model for a texture of this height (64, or 32 for the old form) and arm model. */
export function modelFaces(textureHeight: number, model: string): ModelFace[] {
  const modern = textureHeight >= 64;
  const a = model === "slim" ? 3 : 4;
  const box = (part: string, min: Vec3, max: Vec3, u: number, v: number, mirror = false): Box => ({ part, min, max, u, v, overlay: false, mirror });
  const over = (base: Box, u: number, v: number, by: number): Box => inflate({ ...base, u, v, overlay: true, mirror: false }, by);

  const head = box("head", [-4, 24, -4], [4, 32, 4], 0, 0);
  const body = box("body", [-4, 12, -2], [4, 24, 2], 16, 16);
  const rightArm = box("rightArm", [-4 - a, 12, -2], [-4, 24, 2], 40, 16);
  const rightLeg = box("rightLeg", [-4, 0, -2], [0, 12, 2], 0, 16);
  const leftArm = modern ? box("leftArm", [4, 12, -2], [4 + a, 24, 2], 32, 48) : box("leftArm", [4, 12, -2], [4 + a, 24, 2], 40, 16, true);
  const leftLeg = modern ? box("leftLeg", [0, 0, -2], [4, 12, 2], 16, 48) : box("leftLeg", [0, 0, -2], [4, 12, 2], 0, 16, true);
  const boxes = [head, body, rightArm, leftArm, rightLeg, leftLeg, over(head, 32, 0, 0.5)];
  if (modern)
    boxes.push(
      over(body, 16, 32, 0.25),
      over(rightArm, 40, 32, 0.25),
      over(leftArm, 48, 48, 0.25),
      over(rightLeg, 0, 32, 0.25),
      over(leftLeg, 0, 48, 0.25),
    );
  return boxes.flatMap(facesOf);
}

/** The point of the model a texture pixel's centre lands on, with its face; null when no face uses it. */
export function locateTexel(faces: ModelFace[], x: number, y: number): { face: ModelFace; point: Vec3 } | null {
  for (const face of faces) {
    const { u, v, w, h } = face.rect;
    if (x < u || x >= u + w || y < v || y >= v + h) continue;
    const s = (x + 0.5 - u) / w;
    const t = (y + 0.5 - v) / h;
    const [tl, tr, bl] = face.corners;
    const point = [0, 1, 2].map((i) => tl[i] + s * (tr[i] - tl[i]) + t * (bl[i] - tl[i])) as Vec3;
    return { face, point };
  }
  return null;
}
