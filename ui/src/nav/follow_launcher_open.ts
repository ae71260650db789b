// Goes where the core's "launcher-open" events point.
import { listen } from "../api/channel";
import { launcherOpenHash } from "./launcher_open";

export function followLauncherOpen(): () => void {
  return listen("launcher-open", (payload) => {
    const hash = launcherOpenHash(payload);
    if (hash) window.location.hash = hash;
  });
}
