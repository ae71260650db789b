// One preview answer drawn on its own canvas and context, orbited with the
// mouse; everything it holds is freed when it goes.
import { useEffect, useRef, useState } from "preact/hooks";

import type { SchematicPreview } from "../../../api/schematics";
import { MeshRenderer } from "./mesh_renderer";
import { meshBytes } from "./mesh_layout";
import { dragOrbit, fitOrbit, viewProjection, zoomOrbit, type Orbit, type Vec3 } from "./orbit_camera";

const WIDTH = 640;
const HEIGHT = 400;

export type CanvasFault = "lost" | "unsupported" | string;

interface Props {
  preview: SchematicPreview;
  resetRound: number;
  onFault: (fault: CanvasFault) => void;
}

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("材质图集无法读取。"));
    image.src = url;
  });
}

export function PreviewCanvas({ preview, resetRound, onFault }: Props) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const renderer = useRef<MeshRenderer | null>(null);
  const dims = preview.dimensions as Vec3;
  const fitted = fitOrbit(dims);
  const orbit = useRef<Orbit>(fitted);
  const [drawn, setDrawn] = useState(false);

  const draw = () => {
    if (!renderer.current) return;
    renderer.current.draw(viewProjection(orbit.current, dims, WIDTH / HEIGHT));
  };

  useEffect(() => {
    const canvas = canvasRef.current!;
    const gl = canvas.getContext("webgl", { antialias: false, preserveDrawingBuffer: true });
    if (!gl) {
      onFault("unsupported");
      return;
    }
    let live = true;
    const lost = (event: Event) => {
      event.preventDefault();
      renderer.current = null;
      if (live) onFault("lost");
    };
    canvas.addEventListener("webglcontextlost", lost);
    (async () => {
      const { layout, bytes } = meshBytes(preview.mesh_format, preview.vertex_count, preview.mesh_base64);
      const atlas = preview.texture_data_url ? await loadImage(preview.texture_data_url) : null;
      if (!live) return;
      renderer.current = new MeshRenderer(gl, layout, bytes, atlas);
      draw();
      setDrawn(true);
    })().catch((error: unknown) => live && onFault(error instanceof Error ? error.message : String(error)));
    return () => {
      live = false;
      canvas.removeEventListener("webglcontextlost", lost);
      if (renderer.current) renderer.current.dispose();
      else gl.getExtension("WEBGL_lose_context")?.loseContext();
      renderer.current = null;
    };
  }, [preview]);

  useEffect(() => {
    orbit.current = fitted;
    draw();
  }, [resetRound]);

  const onPointerDown = (event: PointerEvent) => {
    const canvas = canvasRef.current!;
    canvas.setPointerCapture(event.pointerId);
    let last = { x: event.clientX, y: event.clientY };
    const move = (moved: PointerEvent) => {
      orbit.current = dragOrbit(orbit.current, moved.clientX - last.x, moved.clientY - last.y);
      last = { x: moved.clientX, y: moved.clientY };
      draw();
    };
    const up = () => {
      canvas.removeEventListener("pointermove", move);
      canvas.removeEventListener("pointerup", up);
    };
    canvas.addEventListener("pointermove", move);
    canvas.addEventListener("pointerup", up);
  };

  const onWheel = (event: WheelEvent) => {
    event.preventDefault();
    orbit.current = zoomOrbit(orbit.current, event.deltaY, fitted);
    draw();
  };

  return (
    <canvas
      ref={canvasRef}
      class="schematic-canvas"
      width={WIDTH}
      height={HEIGHT}
      data-testid="schematic-canvas"
      data-drawn={drawn ? "true" : "false"}
      onPointerDown={onPointerDown}
      onWheel={onWheel}
    />
  );
}
