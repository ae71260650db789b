// Video settings of one instance: the four values of options.txt and the
// presets estimated for this machine.
import { useEffect, useState } from "preact/hooks";

import { rejectionText } from "../../api/answer";
import { instanceContent, videoPresets, videoSaveSettings, type Video } from "../../api/instances";
import type { Instance } from "../../api/types";
import { presetVideo, readPresets, type PresetAnswer } from "./video_presets";

type Status = { state: "idle" } | { state: "saving" } | { state: "saved"; text: string } | { state: "failed"; message: string };

const SLIDERS: [keyof Video, string, number, number][] = [
  ["fov", "视野", 30, 110],
  ["render_distance", "渲染距离（区块）", 2, 32],
  ["simulation_distance", "模拟距离（区块）", 5, 32],
  ["brightness", "亮度（%）", 0, 100],
];

export function VideoSection({ instance }: { instance: Instance }) {
  const [video, setVideo] = useState<Video | null>(null);
  const [simulation, setSimulation] = useState(false);
  const [presets, setPresets] = useState<PresetAnswer | null>(null);
  const [status, setStatus] = useState<Status>({ state: "idle" });
  const [loadError, setLoadError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    instanceContent(instance.id, "mods").then(
      (listing) => {
        if (!live) return;
        setVideo(listing.video);
        setSimulation(listing.simulation);
      },
      (failure: unknown) => live && setLoadError(rejectionText(failure)),
    );
    videoPresets().then((value) => live && setPresets(readPresets(value)), () => undefined);
    return () => {
      live = false;
    };
  }, [instance.id]);

  if (loadError)
    return (
      <div class="notice notice-error" role="alert">
        {loadError}
      </div>
    );
  if (!video) return <div class="page-empty">正在读取视频设置…</div>;

  const save = async (values: Video, preset: string | null, text: string) => {
    setStatus({ state: "saving" });
    try {
      await videoSaveSettings(instance.id, values, preset);
      setVideo(values);
      setStatus({ state: "saved", text });
    } catch (failure) {
      setStatus({ state: "failed", message: rejectionText(failure) });
    }
  };

  return (
    <div class="video-section" data-testid="video-settings">
      {presets && presets.presets.length > 0 ? (
        <>
          <div class="preset-grid">
            {presets.presets.map((preset) => (
              <button
                key={preset.id}
                type="button"
                class="preset-card"
                disabled={status.state === "saving"}
                onClick={() => void save(presetVideo(preset, simulation), preset.id, `已应用「${preset.name}」预设。`)}
              >
                <span class="preset-name">{preset.name}</span>
                <span class="preset-text">{preset.description}</span>
                <span class="preset-values">
                  视距 {preset.render_distance}
                  {simulation && preset.simulation_distance !== null ? ` · 模拟 ${preset.simulation_distance}` : ""}
                </span>
              </button>
            ))}
          </div>
          <p class="page-note">{presets.basis}</p>
        </>
      ) : null}
      <form
        class="instance-form"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          void save(video, null, "视频设置已保存。");
        }}
      >
        {SLIDERS.filter(([key]) => key !== "simulation_distance" || simulation).map(([key, label, min, max]) => (
          <div class="field video-field" key={key}>
            <label class="field-label" for={`field-video-${key}`}>
              {label}：{video[key] ?? "—"}
            </label>
            <input
              id={`field-video-${key}`}
              type="range"
              min={min}
              max={max}
              value={video[key] ?? min}
              onInput={(e) => setVideo({ ...video, [key]: Number((e.target as HTMLInputElement).value) })}
            />
          </div>
        ))}
        <div class="form-actions">
          {status.state === "failed" ? (
            <div class="notice notice-error" role="alert">
              {status.message}
            </div>
          ) : null}
          {status.state === "saved" ? <span class="form-status">{status.text}</span> : null}
          <button
            type="button"
            class="button"
            disabled={status.state === "saving"}
            onClick={() => void save(video, "defaults", "已恢复启动器的默认画面设置。")}
          >
            启动器默认
          </button>
          <button type="submit" class="button button-primary" disabled={status.state === "saving"}>
            保存视频设置
          </button>
        </div>
      </form>
    </div>
  );
}
