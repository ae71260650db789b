// The core's top-down map of a save around a centre, with the selection box
// drawn over it; a click moves the box there.
import type { Bounds, MapPreview } from "../../api/worlds";
import { blockAtPoint, overlayRect } from "./export_selection";

interface Props {
  preview: MapPreview | null;
  loading: boolean;
  error: string | null;
  bounds: Bounds | null;
  onPick: (x: number, z: number) => void;
}

export function MapPreviewView({ preview, loading, error, bounds, onPick }: Props) {
  const rect = preview && bounds ? overlayRect(bounds, preview) : null;
  const click = (event: MouseEvent) => {
    if (!preview) return;
    const box = (event.currentTarget as HTMLElement).getBoundingClientRect();
    const at = blockAtPoint(preview, event.clientX - box.left, event.clientY - box.top, box.width);
    onPick(at.x, at.z);
  };
  return (
    <div class="map-preview" data-testid="map-preview">
      <div class="map-frame" onClick={click} title={bounds ? "点击地图，把选区移到该处" : undefined}>
        {preview ? <img class="map-image" src={preview.image} alt="存档地图预览" data-testid="map-image" draggable={false} /> : <div class="map-empty">{loading ? "正在绘制地图…" : "暂无地图"}</div>}
        {rect ? <div class="map-selection" style={{ left: `${rect.left}%`, top: `${rect.top}%`, width: `${rect.width}%`, height: `${rect.height}%` }} /> : null}
      </div>
      {preview ? (
        <div class="list-meta" data-testid="map-meta">
          X {preview.min_x} ~ {preview.min_x + preview.span - 1}，Z {preview.min_z} ~ {preview.min_z + preview.span - 1} · 已生成区块 {preview.known_chunks} 个 · 最高方块 {preview.highest_y ?? "无"}
        </div>
      ) : null}
      {error ? (
        <div class="field-error" role="alert" data-testid="map-error">
          {error}
        </div>
      ) : null}
    </div>
  );
}
