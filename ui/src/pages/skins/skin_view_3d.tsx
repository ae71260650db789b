// The skin on a turning player model, drawn with the plain 2D canvas: seen
// without perspective every box face is a parallelogram, so each face is its
// texture rect under one affine transform. No GPU is needed, in the
// launcher's window or a headless browser. Drag (or the arrow keys) turns it.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";

import { modelFaces, type ModelFace, type Vec3 } from "./skin_model";

interface Props {
  /** The skin as a data URL; null shows the model in a neutral grey. */
  image: string | null;
  model: string;
  label: string;
  width?: number;
  height?: number;
}

const PITCH = -0.18;
const START_YAW = -0.55;
// Light from the viewer's upper left.
const LIGHT: Vec3 = [-0.35, 0.55, 0.76];

function rotate([x, y, z]: Vec3, yaw: number, pitch: number): Vec3 {
  const cy = Math.cos(yaw);
  const sy = Math.sin(yaw);
  const x1 = x * cy + z * sy;
  const z1 = -x * sy + z * cy;
  const cp = Math.cos(pitch);
  const sp = Math.sin(pitch);
  return [x1, y * cp - z1 * sp, y * sp + z1 * cp];
}

// A plain figure to turn before any skin is set: every base face grey.
function greyTexture(): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  canvas.width = 64;
  canvas.height = 64;
  const context = canvas.getContext("2d")!;
  context.fillStyle = "#a3acb8";
  for (const face of modelFaces(64, "default")) if (!face.overlay) context.fillRect(face.rect.u, face.rect.v, face.rect.w, face.rect.h);
  return canvas;
}

export function drawModel(
  context: CanvasRenderingContext2D,
  texture: CanvasImageSource,
  faces: ModelFace[],
  yaw: number,
  size: { width: number; height: number },
): void {
  const { width, height } = size;
  const scale = Math.min(width / 22, height / 38);
  const project = (point: Vec3): [number, number, number] => {
    const [x, y, z] = rotate([point[0], point[1] - 16, point[2]], yaw, PITCH);
    return [width / 2 + x * scale, height / 2 - y * scale, z];
  };
  const shown = faces
    .map((face) => {
      const normal = rotate(face.normal, yaw, PITCH);
      const corners = face.corners.map(project);
      const [tl, tr, bl] = corners;
      const depth = (tr[2] + bl[2]) / 2;
      return { face, normal, tl, tr, bl, depth };
    })
    .filter((item) => item.normal[2] > 1e-3)
    .sort((a, b) => a.depth - b.depth || Number(a.face.overlay) - Number(b.face.overlay));

  context.setTransform(1, 0, 0, 1, 0, 0);
  context.clearRect(0, 0, width, height);
  context.imageSmoothingEnabled = false;
  for (const { face, normal, tl, tr, bl } of shown) {
    const { u, v, w, h } = face.rect;
    // Grown by a third of a pixel each way so neighbouring faces leave no seam.
    const ux = tr[0] - tl[0];
    const uy = tr[1] - tl[1];
    const vx = bl[0] - tl[0];
    const vy = bl[1] - tl[1];
    const lu = Math.hypot(ux, uy);
    const lv = Math.hypot(vx, vy);
    if (lu < 0.01 || lv < 0.01) continue;
    const grow = 0.35;
    const gu = grow / lu;
    const gv = grow / lv;
    const ox = tl[0] - ux * gu - vx * gv;
    const oy = tl[1] - uy * gu - vy * gv;
    const k = 1 + 2 * gu;
    const m = 1 + 2 * gv;
    context.setTransform((ux * k) / w, (uy * k) / w, (vx * m) / h, (vy * m) / h, ox, oy);
    context.drawImage(texture, u, v, w, h, 0, 0, w, h);
    if (!face.overlay) {
      const lit = Math.max(0, normal[0] * LIGHT[0] + normal[1] * LIGHT[1] + normal[2] * LIGHT[2]);
      context.fillStyle = `rgba(0, 0, 0, ${((1 - lit) * 0.32).toFixed(3)})`;
      context.fillRect(0, 0, w, h);
    }
  }
  context.setTransform(1, 0, 0, 1, 0, 0);
}

export function SkinView3d({ image, model, label, width = 200, height = 280 }: Props) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [texture, setTexture] = useState<{ source: CanvasImageSource; height: number } | null>(null);
  const [yaw, setYaw] = useState(START_YAW);
  const drag = useRef<{ x: number; yaw: number } | null>(null);
  const faces = useMemo(() => (texture ? modelFaces(texture.height, model) : []), [texture, model]);

  useEffect(() => {
    if (!image) {
      setTexture({ source: greyTexture(), height: 64 });
      return;
    }
    let live = true;
    const picture = new Image();
    picture.onload = () => live && setTexture({ source: picture, height: picture.naturalHeight });
    picture.src = image;
    return () => {
      live = false;
    };
  }, [image]);

  useEffect(() => {
    const context = canvas.current?.getContext("2d");
    if (!context || !texture) return;
    drawModel(context, texture.source, faces, yaw, { width, height });
    canvas.current!.dataset.drawn = image ? "skin" : "grey";
  }, [texture, faces, yaw, width, height]);

  return (
    <canvas
      ref={canvas}
      class="skin-3d"
      width={width}
      height={height}
      role="img"
      tabIndex={0}
      aria-label={`${label}（可拖动或用方向键旋转）`}
      data-testid="skin-3d"
      data-yaw={yaw.toFixed(2)}
      onPointerDown={(event) => {
        drag.current = { x: event.clientX, yaw };
        (event.currentTarget as HTMLCanvasElement).setPointerCapture(event.pointerId);
      }}
      onPointerMove={(event) => {
        if (drag.current) setYaw(drag.current.yaw + (event.clientX - drag.current.x) / 60);
      }}
      onPointerUp={() => {
        drag.current = null;
      }}
      onKeyDown={(event) => {
        if (event.key === "ArrowLeft") setYaw((value) => value - 0.2);
        if (event.key === "ArrowRight") setYaw((value) => value + 0.2);
      }}
    />
  );
}
