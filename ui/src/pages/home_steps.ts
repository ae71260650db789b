// The home page's choices, from the snapshot: the first-run checklist while
// something is missing, else the instance to play.
import type { Instance } from "../api/types";

export interface FirstRun {
  account: boolean;
  instance: boolean;
  played: boolean;
}

/** The checklist's ticks, or null once an account, an instance and a first game exist. */
export function firstRunSteps(accounts: number, instances: readonly Instance[], running: readonly string[]): FirstRun | null {
  const steps = {
    account: accounts > 0,
    instance: instances.length > 0,
    played: running.length > 0 || instances.some((item) => typeof item.last_played === "number" && item.last_played > 0),
  };
  return steps.account && steps.instance && steps.played ? null : steps;
}

/** The instance the home page offers: one running, else the last played, else the first. */
export function featuredInstance(instances: readonly Instance[], running: ReadonlySet<string>): Instance | null {
  const playing = instances.find((item) => running.has(item.id));
  if (playing) return playing;
  let best: Instance | null = null;
  for (const item of instances)
    if ((item.last_played ?? 0) > (best?.last_played ?? 0)) best = item;
  return best ?? instances[0] ?? null;
}
