// The launcher's exit stopped short: a room was still being prepared or a
// server was still saving, so the window stays open and says why.
import { useEffect, useState } from "preact/hooks";

import { listen } from "../../api/channel";

export function ShutdownBanner() {
  const [text, setText] = useState<string | null>(null);
  useEffect(
    () =>
      listen("multiplayer-shutdown-error", (payload) => {
        setText(typeof payload === "string" && payload !== "" ? payload : "联机房间仍在运行。");
      }),
    [],
  );
  if (text === null) return null;
  return (
    <div class="notice notice-error mp-shutdown" role="alert" data-testid="mp-shutdown-error">
      <div>启动器没有退出：仍有联机房间或服务端在忙。</div>
      <div class="notice-detail">{text}</div>
      <button type="button" class="button button-small" onClick={() => setText(null)}>
        知道了
      </button>
    </div>
  );
}
