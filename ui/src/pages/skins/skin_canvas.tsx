// A skin drawn flat in a canvas: front and back side by side, pixels kept sharp.
import { useEffect, useRef } from "preact/hooks";

import { figureLayout, type Blit } from "./skin_layout";

interface Props {
  image: string;
  model: string;
  /** Screen pixels per texture pixel. */
  scale: number;
  /** Front only (thumbnails). */
  frontOnly?: boolean;
  label: string;
}

const GAP = 8; // texture pixels between the two views

function draw(context: CanvasRenderingContext2D, texture: HTMLImageElement, blits: Blit[], offset: number, scale: number) {
  for (const b of blits) {
    context.save();
    if (b.flip) {
      context.translate((offset + b.dx + b.w) * scale, b.dy * scale);
      context.scale(-1, 1);
      context.drawImage(texture, b.sx, b.sy, b.w, b.h, 0, 0, b.w * scale, b.h * scale);
    } else {
      context.drawImage(texture, b.sx, b.sy, b.w, b.h, (offset + b.dx) * scale, b.dy * scale, b.w * scale, b.h * scale);
    }
    context.restore();
  }
}

export function SkinCanvas({ image, model, scale, frontOnly, label }: Props) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const width = (frontOnly ? 16 : 32 + GAP) * scale;
  const height = 32 * scale;

  useEffect(() => {
    let live = true;
    const texture = new Image();
    texture.onload = () => {
      const context = canvas.current?.getContext("2d");
      if (!live || !context) return;
      context.clearRect(0, 0, width, height);
      context.imageSmoothingEnabled = false;
      const layout = figureLayout(texture.naturalHeight, model);
      draw(context, texture, layout.front, 0, scale);
      if (!frontOnly) draw(context, texture, layout.back, 16 + GAP, scale);
      canvas.current!.dataset.drawn = "true";
    };
    texture.src = image;
    return () => {
      live = false;
    };
  }, [image, model, scale, frontOnly]);

  return <canvas ref={canvas} class="skin-canvas" width={width} height={height} role="img" aria-label={label} />;
}
