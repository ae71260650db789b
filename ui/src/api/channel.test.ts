import { afterEach, describe, expect, it, vi } from "vitest";

// The channel reads `window` when it loads, so each case loads it afresh
// under its own stand-in window.
async function loadChannel(win: Record<string, unknown>) {
  vi.resetModules();
  vi.stubGlobal("window", win);
  return import("./channel");
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("over the window's message handler", () => {
  it("resolves with the answer and rejects with the core's text", async () => {
    const postMessage = vi.fn(async (message: { cmd: string }) =>
      message.cmd === "snapshot" ? { ok: { online: false } } : { err: "并行下载数应在 1–32 之间" },
    );
    const { invoke, inWindow } = await loadChannel({
      location: { search: "" },
      webkit: { messageHandlers: { quendari: { postMessage } } },
    });
    expect(inWindow()).toBe(true);
    await expect(invoke("snapshot")).resolves.toEqual({ online: false });
    await expect(invoke("save_settings", { settings: {} })).rejects.toBe("并行下载数应在 1–32 之间");
    expect(postMessage).toHaveBeenLastCalledWith({ cmd: "save_settings", args: { settings: {} } });
  });

  it("delivers events the shell pushes to every listener until it stops", async () => {
    const win: Record<string, unknown> = {
      location: { search: "" },
      webkit: { messageHandlers: { quendari: { postMessage: vi.fn() } } },
    };
    const { listen } = await loadChannel(win);
    const seen: unknown[] = [];
    const stop = listen("job-progress", (payload) => seen.push(payload));
    const push = win.__quendariEvent as (name: string, payload: unknown) => void;
    push("job-progress", { id: "a" });
    push("other", { id: "b" });
    stop();
    push("job-progress", { id: "c" });
    expect(seen).toEqual([{ id: "a" }]);
  });
});

describe("over the loopback channel", () => {
  it("sends the page's token, asks for the envelope and surfaces a refusal as the core's text", async () => {
    const fetch = vi.fn(async () => new Response(JSON.stringify({ err: "请选择支持的界面语言。" }), { status: 200 }));
    vi.stubGlobal("fetch", fetch);
    const { invoke, inWindow } = await loadChannel({ location: { search: "?token=abc_-1" } });
    expect(inWindow()).toBe(false);
    await expect(invoke("save_settings", { key: null })).rejects.toBe("请选择支持的界面语言。");
    expect(fetch).toHaveBeenCalledWith("/invoke/save_settings", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Quendari-Answer": "envelope", Authorization: "Bearer abc_-1" },
      body: JSON.stringify({ key: null }),
    });
  });

  it("resolves a 200 answer with its value", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response('{"ok":null}', { status: 200 })));
    const { invoke } = await loadChannel({ location: { search: "?token=t" } });
    await expect(invoke("cancel_job", { id: "x" })).resolves.toBeNull();
  });
});
