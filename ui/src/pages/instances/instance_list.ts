// The instance cards as the instances page keeps them: the snapshot's lists
// at start, then folded with the core's events so the grid stays current
// without asking again for every change.
import type { GameExit, InstanceInstalled } from "../../api/instances";
import type { Instance, Snapshot } from "../../api/types";
import { secondsText } from "../../text/date_time";

export interface InstancesView {
  instances: Instance[];
  archives: Instance[];
  running: ReadonlySet<string>;
}

export const EMPTY_VIEW: InstancesView = { instances: [], archives: [], running: new Set() };

export function fromSnapshot(snapshot: Pick<Snapshot, "instances" | "archives" | "running">): InstancesView {
  return {
    instances: Array.isArray(snapshot.instances) ? snapshot.instances : [],
    archives: Array.isArray(snapshot.archives) ? snapshot.archives : [],
    running: new Set(Array.isArray(snapshot.running) ? snapshot.running : []),
  };
}

/** A freshly installed instance: its card appears (or replaces an older one of the same id). */
export function withInstalled(view: InstancesView, instance: Instance): InstancesView {
  const present = view.instances.some((item) => item.id === instance.id);
  return {
    ...view,
    instances: present ? view.instances.map((item) => (item.id === instance.id ? instance : item)) : [...view.instances, instance],
    archives: view.archives.filter((item) => item.id !== instance.id),
  };
}

export function withRunning(view: InstancesView, id: string, running: boolean): InstancesView {
  if (view.running.has(id) === running) return view;
  const next = new Set(view.running);
  if (running) next.add(id);
  else next.delete(id);
  return { ...view, running: next };
}

export function withoutInstance(view: InstancesView, id: string): InstancesView {
  return { ...view, instances: view.instances.filter((item) => item.id !== id), archives: view.archives.filter((item) => item.id !== id) };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return !!value && typeof value === "object" && !Array.isArray(value);
}

export function isInstance(value: unknown): value is Instance {
  return isObject(value) && typeof value.id === "string" && typeof value.name === "string" && typeof value.version === "string";
}

export function isInstanceInstalled(value: unknown): value is InstanceInstalled {
  return isObject(value) && typeof value.job_id === "string" && isInstance(value.instance);
}

export function isGameExit(value: unknown): value is GameExit {
  return isObject(value) && typeof value.id === "string" && (value.code === null || typeof value.code === "number");
}

export function loaderLabel(loader: unknown): string {
  return typeof loader === "string" && loader !== "" ? loader : "原版";
}

/**
 * The game version inside a version id: loaders name their own versions
 * ("fabric-loader-0.16.9-1.20.1", "1.20.1-forge-47.2.0", "neoforge-20.4.237").
 */
export function gameVersionOf(versionId: string): string {
  const fabricLike = /^(?:fabric|quilt)-loader-[^-]+-(.+)$/i.exec(versionId);
  if (fabricLike) return fabricLike[1];
  const prefixed = /^(\d+\.\d+(?:\.\d+)?)-(?:forge|neoforge|optifine)/i.exec(versionId);
  if (prefixed) return prefixed[1];
  // NeoForge counts from the game's minor version: 20.4.x is for 1.20.4, 21.0.x for 1.21.
  const neoforge = /^neoforge-(\d+)\.(\d+)\./i.exec(versionId);
  if (neoforge) return neoforge[2] === "0" ? `1.${neoforge[1]}` : `1.${neoforge[1]}.${neoforge[2]}`;
  return versionId;
}

/** The loader and game version as words: "Fabric · 1.20.1", "原版 · 1.21.4". */
export function versionWords(instance: Pick<Instance, "version" | "loader">): string {
  return `${loaderLabel(instance.loader)} · ${gameVersionOf(instance.version)}`;
}

/** "从未启动", or the local date and time of the last start (stored in Unix seconds). */
export function lastPlayedText(lastPlayed: number | null | undefined): string {
  if (typeof lastPlayed !== "number" || !(lastPlayed > 0)) return "从未启动";
  return `上次启动 ${secondsText(lastPlayed)}`;
}
