// Exports a save as a ZIP, a schematic or a 3D model: the dimension, the
// selection box over the map preview, the destination folder, then the job.
import { useEffect, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import {
  exportInfo,
  exportPreview,
  exportStart,
  type Bounds,
  type DimensionId,
  type ExportFormat,
  type ExportInfo,
  type MapPreview,
  type WorldEntry,
} from "../../api/worlds";
import { Dialog } from "../../frame/dialog";
import { useCommand } from "../use_command";
import { defaultBounds, recentre, selectionSize, withinLimits } from "./export_selection";
import { JobStatus } from "./job_status";
import { MapPreviewView } from "./map_preview";
import { PathField } from "./path_field";
import { useJobProgress } from "./use_job_progress";

const FORMATS: { id: ExportFormat; label: string; note: string }[] = [
  { id: "zip", label: "ZIP 存档", note: "整个存档，或只保留选区内的区块" },
  { id: "schem", label: "原理图 .schem", note: "选区内的方块，可导入建筑工具" },
  { id: "obj", label: "三维模型 OBJ/MTL", note: "选区表面的模型" },
];

const AXES: { key: keyof Bounds; label: string }[] = [
  { key: "min_x", label: "X 起" },
  { key: "max_x", label: "X 止" },
  { key: "min_y", label: "Y 起" },
  { key: "max_y", label: "Y 止" },
  { key: "min_z", label: "Z 起" },
  { key: "max_z", label: "Z 止" },
];

type BoundTexts = Record<keyof Bounds, string>;

const toTexts = (bounds: Bounds): BoundTexts =>
  Object.fromEntries(AXES.map(({ key }) => [key, String(bounds[key])])) as BoundTexts;

function parseBounds(texts: BoundTexts): Bounds | null {
  const out: Partial<Bounds> = {};
  for (const { key } of AXES) {
    if (!/^-?[0-9]+$/.test(texts[key].trim())) return null;
    out[key] = Number(texts[key].trim());
  }
  return out as Bounds;
}

interface Props {
  instanceId: string;
  world: WorldEntry;
  onClose: () => void;
}

export function ExportDialog({ instanceId, world, onClose }: Props) {
  const [info] = useCommand(() => exportInfo(instanceId, world.folder));
  return (
    <Dialog title={`导出世界「${world.name}」`} testId="export-dialog" onClose={onClose}>
      {info.state === "loading" ? <div class="page-empty">正在读取存档信息…</div> : null}
      {info.state === "failed" ? (
        <div class="notice notice-error" role="alert">
          {info.message}
        </div>
      ) : null}
      {info.state === "ready" ? <ExportForm instanceId={instanceId} world={world} info={info.value} onClose={onClose} /> : null}
    </Dialog>
  );
}

function ExportForm({ instanceId, world, info, onClose }: Props & { info: ExportInfo }) {
  const [format, setFormat] = useState<ExportFormat>("zip");
  const [dimension, setDimension] = useState<DimensionId>(info.dimensions[0]?.id ?? "overworld");
  const [clipZip, setClipZip] = useState(false);
  const [texts, setTexts] = useState<BoundTexts>(() => toTexts(defaultBounds(info)));
  const [span, setSpan] = useState(128);
  const [centre, setCentre] = useState({ x: info.spawn_x, z: info.spawn_z });
  const [preview, setPreview] = useState<MapPreview | null>(null);
  const [previewState, setPreviewState] = useState<{ loading: boolean; error: string | null }>({ loading: false, error: null });
  const [destination, setDestination] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [jobId, setJobId] = useState<string | null>(null);
  const progressOf = useJobProgress();

  const selecting = format !== "zip" || clipZip;
  const bounds = parseBounds(texts);
  const size = bounds ? selectionSize(bounds) : null;
  const fits = size ? withinLimits(size, format, info.limits) : false;
  const noDimensions = info.dimensions.length === 0;

  useEffect(() => {
    if (noDimensions) return;
    let live = true;
    setPreviewState({ loading: true, error: null });
    exportPreview(instanceId, world.folder, dimension, centre.x, centre.z, span).then(
      (answer) => {
        if (!live) return;
        setPreview(answer);
        setPreviewState({ loading: false, error: null });
      },
      (failure: unknown) => {
        if (!live) return;
        setPreview(null);
        setPreviewState({ loading: false, error: rejectionText(failure) });
      },
    );
    return () => {
      live = false;
    };
  }, [dimension, span, centre.x, centre.z]);

  const pick = (x: number, z: number) => {
    if (selecting && bounds) setTexts(toTexts(recentre(bounds, x, z)));
  };
  const centreOnSelection = () => {
    if (bounds) setCentre({ x: Math.floor((bounds.min_x + bounds.max_x) / 2), z: Math.floor((bounds.min_z + bounds.max_z) / 2) });
  };

  const start = async () => {
    setBusy(true);
    setError(null);
    try {
      setJobId(
        await exportStart({ id: instanceId, name: world.folder, format, dimension, bounds: selecting ? bounds : null, destination: destination.trim() }),
      );
    } catch (failure) {
      setError(rejectionText(failure));
    } finally {
      setBusy(false);
    }
  };

  const limitText =
    format === "zip"
      ? `ZIP 选区每边最多 ${info.limits.zip_horizontal} 格`
      : `宽、长最多 ${info.limits.max_horizontal} 格，高最多 ${info.limits.max_height} 格，共最多 ${format === "obj" ? info.limits.obj : info.limits.schem} 个方块`;

  return (
    <div class={`export-form${jobId ? " export-form-running" : ""}`}>
      <fieldset class="export-formats" disabled={jobId !== null}>
        <legend class="field-label">导出格式</legend>
        {FORMATS.map((item) => (
          <label key={item.id} class={`export-format${format === item.id ? " export-format-on" : ""}`}>
            <input type="radio" name="export-format" value={item.id} checked={format === item.id} onChange={() => setFormat(item.id)} />
            <span class="list-main">{item.label}</span>
            <span class="list-meta">{item.note}</span>
          </label>
        ))}
      </fieldset>
      <div class="export-columns">
        <div class="export-left">
          <div class="field">
            <label class="field-label" for="export-dimension">
              维度
            </label>
            <select id="export-dimension" class="input" disabled={jobId !== null || noDimensions} value={dimension} onChange={(e) => setDimension((e.target as HTMLSelectElement).value as DimensionId)}>
              {(noDimensions ? [{ id: "overworld" as const, name: "主世界" }] : info.dimensions).map((item) => (
                <option key={item.id} value={item.id}>
                  {item.name}
                </option>
              ))}
            </select>
            {noDimensions ? <div class="field-hint">存档中还没有区块文件，只能导出完整 ZIP。</div> : null}
          </div>
          {format === "zip" ? (
            <label class="switch">
              <input type="checkbox" checked={clipZip} disabled={jobId !== null} onChange={(e) => setClipZip((e.target as HTMLInputElement).checked)} />
              只导出选区内的区块
            </label>
          ) : null}
          <fieldset class="export-bounds" disabled={!selecting || jobId !== null}>
            <legend class="field-label">
              选区（含两端，存档高度 {info.min_y} ~ {info.max_y}）
            </legend>
            <div class="bounds-grid">
              {AXES.map(({ key, label }) => (
                <label key={key} class="bounds-field">
                  <span class="field-label">{label}</span>
                  <input class="input input-small" data-bound={key} value={texts[key]} onInput={(e) => setTexts((current) => ({ ...current, [key]: (e.target as HTMLInputElement).value }))} />
                </label>
              ))}
            </div>
            <div class={`field-hint${selecting && (!size || !fits) ? " bounds-over" : ""}`} data-testid="selection-size">
              {!bounds ? "坐标须为整数。" : !size ? "起点不能大于终点。" : `${size.width} × ${size.height} × ${size.length} = ${size.blocks.toLocaleString("zh-CN")} 个方块`}
              {selecting ? ` · ${limitText}` : " · 未选择范围时导出完整存档"}
            </div>
          </fieldset>
          <PathField id="export-destination" label="导出到文件夹" value={destination} onInput={setDestination} pickers={[{ label: "选择文件夹…", directory: true }]} hint="须为存档以外已存在的文件夹；已有同名文件时不会覆盖。" />
        </div>
        <div class="export-right">
          <MapPreviewView preview={preview} loading={previewState.loading} error={previewState.error} bounds={selecting ? bounds : null} onPick={pick} />
          <div class="inline-form map-controls">
            <select class="input input-small" aria-label="地图范围" value={span} onChange={(e) => setSpan(Number((e.target as HTMLSelectElement).value))}>
              <option value={128}>128 × 128 格</option>
              <option value={256}>256 × 256 格</option>
            </select>
            <button type="button" class="button button-small" disabled={!bounds || !selecting} onClick={centreOnSelection}>
              地图移到选区
            </button>
            <button type="button" class="button button-small" onClick={() => setCentre({ x: info.spawn_x, z: info.spawn_z })}>
              回到出生点
            </button>
          </div>
        </div>
      </div>
      {error ? (
        <div class="notice notice-error" role="alert" data-testid="export-error">
          {error}
        </div>
      ) : null}
      {jobId ? <JobStatus id={jobId} progress={progressOf(jobId)} testId="export-job" /> : null}
      <div class="dialog-actions">
        <button type="button" class="button" onClick={onClose}>
          {progressOf(jobId)?.done ? "完成" : "关闭"}
        </button>
        {!jobId ? (
          <button type="button" class="button button-primary" disabled={busy || destination.trim() === "" || (selecting && !bounds)} onClick={() => void start()}>
            {busy ? "正在开始…" : "开始导出"}
          </button>
        ) : null}
      </div>
    </div>
  );
}
