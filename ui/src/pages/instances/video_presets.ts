// The video presets the core estimated for this machine, read defensively:
// only complete entries are offered.
import type { Video } from "../../api/instances";

export interface VideoPreset extends Video {
  id: string;
  name: string;
  description: string;
}

export interface PresetAnswer {
  basis: string;
  presets: VideoPreset[];
}

const whole = (value: unknown): value is number => typeof value === "number" && Number.isInteger(value) && value >= 0;

export function readPresets(value: unknown): PresetAnswer {
  const object = value && typeof value === "object" ? (value as Record<string, unknown>) : {};
  const list = Array.isArray(object.presets) ? object.presets : [];
  const presets: VideoPreset[] = [];
  for (const item of list) {
    const p = item as Record<string, unknown>;
    if (!p || typeof p.id !== "string" || typeof p.name !== "string") continue;
    if (!whole(p.fov) || !whole(p.render_distance) || !whole(p.brightness)) continue;
    presets.push({
      id: p.id,
      name: p.name,
      description: typeof p.description === "string" ? p.description : "",
      fov: p.fov,
      render_distance: p.render_distance,
      simulation_distance: whole(p.simulation_distance) ? p.simulation_distance : null,
      brightness: p.brightness,
    });
  }
  return { basis: typeof object.basis === "string" ? object.basis : "", presets };
}

/** The values a preset puts into the form; the simulation distance only where the version has it. */
export function presetVideo(preset: VideoPreset, simulation: boolean): Video {
  return {
    fov: preset.fov,
    render_distance: preset.render_distance,
    simulation_distance: simulation ? preset.simulation_distance : null,
    brightness: preset.brightness,
  };
}
