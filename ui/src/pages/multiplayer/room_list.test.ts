import { describe, expect, it } from "vitest";

import type { RoomSession } from "../../api/multiplayer";
import { applySessionEvent, canStop, expiryText, isStillSaving, modeWord, networkWord, sortRooms, statusWord } from "./room_list";

const room = (id: string, status: string, expires = 2_000_000_000, extra: Partial<RoomSession> = {}): RoomSession => ({
  id,
  instance: "inst",
  mode: "world",
  network: "relay",
  code: status === "running" ? `TV1-${id}` : "",
  address: "127.0.0.1:25565",
  directory: null,
  status,
  error: null,
  expires,
  ...extra,
});

describe("the room list", () => {
  it("adds a room the start event announced and replaces one it already holds", () => {
    const before = [room("a", "stopped", 100)];
    const added = applySessionEvent(before, room("b", "running", 200));
    expect(added.map((r) => `${r.id}:${r.status}`)).toEqual(["b:running", "a:stopped"]);
    const replaced = applySessionEvent(added, room("a", "running", 100));
    expect(replaced.map((r) => `${r.id}:${r.status}`)).toEqual(["b:running", "a:running"]);
    expect(before).toHaveLength(1);
  });

  it("lists live rooms first, the later-started first among equals", () => {
    const order = sortRooms([
      room("old", "stopped", 100),
      room("err", "network-error", 300),
      room("new", "running", 500),
      room("prev", "running", 400),
      room("odd", "something-new", 900),
      room("prep", "preparing", 50),
    ]).map((r) => r.id);
    expect(order).toEqual(["new", "prev", "prep", "err", "old", "odd"]);
  });

  it.each([
    ["preparing", "准备中", true],
    ["running", "运行中", true],
    ["network-error", "网络设置失败", true],
    ["stopping", "正在停止", true],
    ["stopped", "已停止", false],
    ["disconnected", "已断开", true],
    ["paused", "paused", true],
  ])("status %s reads %s", (status, word, stoppable) => {
    expect(statusWord(status)).toBe(word);
    expect(canStop(room("x", status))).toBe(stoppable);
  });

  it("names modes and networks in words", () => {
    expect(["world", "server", "join", "other"].map(modeWord)).toEqual(["开放世界", "独立服务端", "已加入", "other"]);
    expect(["relay", "direct", "p2p", "terracotta"].map(networkWord)).toEqual(["中继", "手动直连", "点对点", "增强直连"]);
  });

  it.each([
    ["running", 1000 + 8 * 3600, "8 小时 0 分钟后过期"],
    ["running", 1000 + 3600 + 125, "1 小时 2 分钟后过期"],
    ["running", 1000 + 90, "1 分钟后过期"],
    ["running", 1000 + 30, "不到 1 分钟后过期"],
    ["running", 1000, "已过期"],
    ["stopped", 1000 + 3600, null],
    ["disconnected", 1000 + 3600, null],
  ] as const)("a %s room expiring at %d says %s", (status, expires, text) => {
    expect(expiryText(room("x", status, expires), 1000)).toBe(text);
  });

  it("tells the still-saving stop answer from a failure", () => {
    expect(isStillSaving("已发送保存停止命令，服务端仍在保存，请稍后再查看；未强制结束进程。")).toBe(true);
    expect(isStillSaving("找不到房间")).toBe(false);
  });
});
