// Turns a loopback-channel answer into a value or the core's rejection text.
// The core rejects with its own (Chinese) message as a JSON string; anything
// else is a fault of the channel itself and gets a message of our own.

export type Answer<T> = { ok: true; value: T } | { ok: false; message: string };

export function readHttpAnswer<T>(status: number, body: string): Answer<T> {
  let value: unknown = null;
  if (body !== "") {
    try {
      value = JSON.parse(body);
    } catch {
      return { ok: false, message: `启动器核心返回了无法识别的回答（HTTP ${status}）。` };
    }
  }
  if (status >= 200 && status < 300) return { ok: true, value: value as T };
  if (typeof value === "string") return { ok: false, message: value };
  if (status === 401 || status === 403) return { ok: false, message: "命令通道拒绝了这个页面，请从启动器重新打开。" };
  return { ok: false, message: `启动器核心返回了无法识别的回答（HTTP ${status}）。` };
}

/**
 * The answer in the envelope the page asks for: every answer of the core is a
 * 200 holding {ok: value} or {err: text}, as over the window's channel; the
 * channel's own refusals (token, size) keep their status.
 */
export function readEnvelopeAnswer<T>(status: number, body: string): Answer<T> {
  if (status === 200) {
    let value: unknown;
    try {
      value = JSON.parse(body);
    } catch {
      value = undefined;
    }
    if (value !== null && typeof value === "object" && !Array.isArray(value)) {
      const envelope = value as { ok?: unknown; err?: unknown };
      if (typeof envelope.err === "string") return { ok: false, message: envelope.err };
      if ("ok" in envelope) return { ok: true, value: envelope.ok as T };
    }
    return { ok: false, message: "启动器核心返回了无法识别的回答（HTTP 200）。" };
  }
  return readHttpAnswer<T>(status, body);
}

/** The text to show for anything a command call rejected with. */
export function rejectionText(error: unknown): string {
  if (typeof error === "string" && error !== "") return error;
  if (error instanceof Error && error.message !== "") return `无法连接启动器核心：${error.message}`;
  return "无法连接启动器核心。";
}
