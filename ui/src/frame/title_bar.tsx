// The window has no system frame, so the interface draws the title bar: a drag
// area (double click toggles maximise) and the three window buttons.
import { useEffect } from "preact/hooks";

import {
  closeWindow,
  isWindowMaximized,
  minimizeWindow,
  startDraggingWindow,
  toggleMaximizeWindow,
} from "../api/window";

function reportFailure(error: unknown): void {
  console.error("window operation failed:", error);
}

async function syncMaximized(): Promise<void> {
  const maximized = await isWindowMaximized();
  document.documentElement.dataset.maximized = maximized ? "true" : "false";
}

export function TitleBar() {
  useEffect(() => {
    const onResize = () => void syncMaximized().catch(reportFailure);
    onResize();
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);

  const onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || event.detail > 1) return;
    if ((event.target as HTMLElement).closest("button")) return;
    void startDraggingWindow().catch(reportFailure);
  };

  const onDoubleClick = (event: MouseEvent) => {
    if ((event.target as HTMLElement).closest("button")) return;
    void toggleMaximizeWindow().catch(reportFailure);
  };

  return (
    <header class="window-titlebar" onMouseDown={onMouseDown} onDblClick={onDoubleClick}>
      <span class="window-title">Quendari</span>
      <div class="window-buttons">
        <button
          type="button"
          class="window-button"
          data-window-action="minimize"
          aria-label="最小化"
          title="最小化"
          onClick={() => void minimizeWindow().catch(reportFailure)}
        >
          <svg viewBox="0 0 10 10" aria-hidden="true">
            <path d="M1 5h8" />
          </svg>
        </button>
        <button
          type="button"
          class="window-button"
          data-window-action="maximize"
          aria-label="最大化"
          title="最大化"
          onClick={() => void toggleMaximizeWindow().catch(reportFailure)}
        >
          <svg viewBox="0 0 10 10" aria-hidden="true">
            <rect x="1.5" y="1.5" width="7" height="7" />
          </svg>
        </button>
        <button
          type="button"
          class="window-button window-close"
          data-window-action="close"
          aria-label="关闭"
          title="关闭"
          onClick={() => void closeWindow().catch(reportFailure)}
        >
          <svg viewBox="0 0 10 10" aria-hidden="true">
            <path d="M1.5 1.5l7 7M8.5 1.5l-7 7" />
          </svg>
        </button>
      </div>
    </header>
  );
}
