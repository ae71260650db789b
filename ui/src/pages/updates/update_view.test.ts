import { describe, expect, it } from "vitest";

import type { UpdateStatus } from "../../api/updates";
import { applyUpdateProgress, busy, byteText, progressPercent, viewOfStatus } from "./update_view";

const idle: UpdateStatus = { phase: "idle", version: null, silent_update: false, ready: false, received: 0, total: null, error: null };

describe("the update status on the page", () => {
  it("follows an install on request through its progress events", () => {
    let view = viewOfStatus(idle);
    const phases: string[] = [];
    for (const [phase, received, total] of [
      ["downloading", 0, 1000],
      ["downloading", 500, 1000],
      ["verifying", 1000, 1000],
      ["installing", 1000, null],
      ["restarting", 0, null],
    ] as const) {
      view = applyUpdateProgress(view, { phase, received, total, silent_update: false });
      phases.push(`${view.phase}:${progressPercent(view.received, view.total)}`);
    }
    expect(phases).toEqual(["downloading:0", "downloading:50", "verifying:100", "installing:null", "restarting:null"]);
  });

  it("keeps the status's error and readiness until a new status replaces them", () => {
    const failed = viewOfStatus({ ...idle, phase: "error", error: "已取消更新下载。", ready: true, version: "0.7.0" });
    const after = applyUpdateProgress(failed, { phase: "idle", received: 0, total: null, silent_update: false });
    expect(after).toMatchObject({ phase: "idle", error: "已取消更新下载。", ready: true, version: "0.7.0" });
    // A new download is another attempt: the old failure no longer stands beside it.
    const again = applyUpdateProgress(after, { phase: "downloading", received: 10, total: 100, silent_update: false });
    expect(again).toMatchObject({ phase: "downloading", error: null, ready: true });
  });

  it.each([
    [0, null, null],
    [5, 0, null],
    [1, 3, 33],
    [5000, 1000, 100],
  ])("%d of %s bytes is %s%%", (received, total, percent) => {
    expect(progressPercent(received, total)).toBe(percent);
  });

  it("counts the phases that run as busy", () => {
    expect(["idle", "downloading", "verifying", "ready", "installing", "restarting", "error"].filter((p) => busy(p as never))).toEqual([
      "downloading",
      "verifying",
      "installing",
      "restarting",
    ]);
    expect(byteText(1536)).toBe("1.5 KB");
  });
});
