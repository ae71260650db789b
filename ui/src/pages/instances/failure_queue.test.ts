import { describe, expect, it } from "vitest";

import type { GameErrorRecord } from "../../api/instances";
import { isAccountRefusal, isGameErrorRecord, queueRecord } from "./failure_queue";
import { presetVideo, readPresets } from "./video_presets";

const record = (token: string, created_at: number): GameErrorRecord => ({
  token,
  instance_id: "i",
  instance_name: "生存",
  code: 1,
  started_at: 0,
  created_at,
  title: "游戏异常结束",
  summary: "s",
  findings: [],
  suggestions: ["重试"],
  logs: [],
  analysis_kind: "basic",
});

describe("a launch refused for want of an account", () => {
  it.each([
    ["游戏未能启动", "启动检查未通过：请先在「玩家账号」中添加并选择一个账号。", true],
    ["游戏未能启动", "启动检查未通过：账号已被移除", false],
    ["游戏异常结束", "启动检查未通过：请先在「玩家账号」中添加并选择一个账号。", false],
    ["游戏未能启动", "内存不足。请先在「玩家账号」中添加并选择一个账号。", false],
  ])("%s · %s: left out %s", (title, summary, left) => {
    expect(isAccountRefusal({ ...record("x", 1), title, summary })).toBe(left);
  });
});

describe("failure records", () => {
  it("shows each record once, in arrival order, keeping the one on screen first", () => {
    let queue = queueRecord([], record("b", 20));
    queue = queueRecord(queue, record("a", 10));
    queue = queueRecord(queue, { ...record("b", 20), summary: "新" });
    expect(queue.map((r) => [r.token, r.summary])).toEqual([
      ["b", "新"],
      ["a", "s"],
    ]);
  });
  it("accepts the event shape only", () => {
    expect(isGameErrorRecord(record("a", 1))).toBe(true);
    expect(isGameErrorRecord({ token: "a", title: "t" })).toBe(false);
    expect(isGameErrorRecord(null)).toBe(false);
  });
});

describe("video presets", () => {
  it("keeps complete presets and drops the simulation distance where the version lacks it", () => {
    const answer = readPresets({
      basis: "估算",
      presets: [
        { id: "smooth", name: "流畅", description: "d", fov: 70, render_distance: 6, simulation_distance: 5, brightness: 70 },
        { id: "broken", name: "坏", fov: "70", render_distance: 6, brightness: 70 },
      ],
    });
    expect(answer.presets.map((p) => p.id)).toEqual(["smooth"]);
    expect(presetVideo(answer.presets[0], false)).toEqual({ fov: 70, render_distance: 6, simulation_distance: null, brightness: 70 });
    expect(presetVideo(answer.presets[0], true).simulation_distance).toBe(5);
    expect(readPresets(null)).toEqual({ basis: "", presets: [] });
  });
});
