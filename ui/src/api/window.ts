// Window operations of the launcher's own title bar. Outside the launcher's
// window (a browser on the loopback channel) there is no window to act on.
import { inWindow, invoke } from "./channel";

async function windowOperation<T = null>(name: string): Promise<T | null> {
  if (!inWindow()) return null;
  return invoke<T>(`plugin:window|${name}`);
}

export const minimizeWindow = () => windowOperation("minimize");
export const toggleMaximizeWindow = () => windowOperation("toggle_maximize");
export const closeWindow = () => windowOperation("close");
export const startDraggingWindow = () => windowOperation("start_dragging");
export const isWindowMaximized = async () => (await windowOperation<boolean>("is_maximized")) === true;
