import { describe, expect, it } from "vitest";

import type { DropInspection, DropTarget } from "../../api/import";
import {
  EMPTY_BOARD,
  addChecking,
  busy,
  chooseTarget,
  compatibleTargets,
  discardBatches,
  dismiss,
  fileName,
  inspected,
  jarInstallBlock,
  markDone,
  markInstalling,
  selectedTokens,
  toggleJar,
  type DropBoard,
} from "./drop_cards";

const target = (id: string, compatible: boolean, reason = ""): DropTarget => ({
  id,
  name: `实例 ${id}`,
  loader: "Fabric",
  version: "1.20.1",
  compatible,
  reason,
});

const jar = (token: string, targets: DropTarget[], unknown = false): DropInspection => ({
  token,
  kind: "jar",
  name: `${token}.jar`,
  description: "",
  unknown_jar: unknown,
  targets,
});

const pack: DropInspection = { token: "p", kind: "mrpack", name: "包", description: "", unknown_jar: false, targets: [] };

// A board whose cards hold these answers, in order.
function boardOf(...answers: DropInspection[]): DropBoard {
  const { board, keys } = addChecking(EMPTY_BOARD, answers.map((answer) => `/drops/${answer.name}`));
  return keys.reduce((next, key, index) => inspected(next, key, { ok: true, value: answers[index] }), board);
}

describe("cards", () => {
  it("go from checking to ready or refused", () => {
    const { board, keys } = addChecking(EMPTY_BOARD, ["/home/a/mod.jar", "/home/a/README.md"]);
    expect(board.cards.map((card) => [card.name, card.phase])).toEqual([
      ["mod.jar", "checking"],
      ["README.md", "checking"],
    ]);
    expect(busy(board)).toBe(true);
    let next = inspected(board, keys[0], { ok: true, value: jar("a", []) });
    next = inspected(next, keys[1], { ok: false, message: "支持拖入 JAR 模组、MRPACK、完整整合包 ZIP，以及整合包链接文件。" });
    expect(next.cards.map((card) => card.phase)).toEqual(["ready", "refused"]);
    expect(busy(next)).toBe(false);
    // A late second answer changes nothing.
    expect(inspected(next, keys[1], { ok: true, value: jar("b", []) })).toBe(next);
  });

  it("name the file from either separator", () => {
    expect(fileName("/a/b/c.mrpack")).toBe("c.mrpack");
    expect(fileName("C:\\x\\y.zip")).toBe("y.zip");
    expect(fileName("/a/b/")).toBe("b");
  });
});

describe("JAR selection", () => {
  const fabric = jar("f", [target("one", true), target("two", false, "此实例没有模组加载器"), target("three", true)]);
  const other = jar("g", [target("one", false, "加载器不匹配或版本信息不完整"), target("two", false), target("three", true)]);

  it("offers only the instances every selected JAR fits", () => {
    let board = boardOf(fabric, other, pack);
    const [f, g, p] = board.cards.map((card) => card.key);
    board = toggleJar(board, f);
    expect(compatibleTargets(board).map((t) => t.id)).toEqual(["one", "three"]);
    board = chooseTarget(board, "one");
    expect(board.target).toBe("one");
    expect(chooseTarget(board, "two").target).toBe("one"); // not compatible: refused
    board = toggleJar(board, g);
    expect(compatibleTargets(board).map((t) => t.id)).toEqual(["three"]);
    expect(board.target).toBeNull(); // "one" no longer fits both
    expect(toggleJar(board, p)).toBe(board); // a pack is never part of it
  });

  it("gates the install on a selection, a target and the unknown-JAR confirmation", () => {
    let board = boardOf(fabric, jar("u", [target("one", true)], true));
    const [f, u] = board.cards.map((card) => card.key);
    expect(jarInstallBlock(board)).toBe("请选择要安装的 JAR。");
    board = toggleJar(board, f);
    expect(jarInstallBlock(board)).toBe("请选择一个兼容的实例。");
    board = chooseTarget(board, "one");
    expect(jarInstallBlock(board)).toBeNull();
    board = toggleJar(board, u);
    board = chooseTarget(board, "one");
    expect(jarInstallBlock(board)).toBe("请先确认未识别加载器的 JAR 是 Minecraft 模组。");
    board = { ...board, allowUnknown: true };
    expect(jarInstallBlock(board)).toBeNull();
    expect(selectedTokens(board)).toEqual(["f", "u"]);
    // A changed selection asks again.
    expect(toggleJar(board, f).allowUnknown).toBe(false);
  });

  it("takes at most thirty", () => {
    const jars = Array.from({ length: 31 }, (_, index) => jar(`j${index}`, [target("one", true)]));
    let board = boardOf(...jars);
    for (const card of board.cards) board = toggleJar(board, card.key);
    expect(board.selected).toHaveLength(30);
    expect(board.selected).not.toContain(board.cards[30].key);
  });
});

describe("discarding", () => {
  it("never discards a token whose install runs, nor a card still being checked", () => {
    let board = boardOf(pack, jar("a", []), jar("b", []));
    const [p, a, b] = board.cards.map((card) => card.key);
    board = markInstalling(board, [p], "job-1");
    board = markDone(board, [b], "已安装 1 个模组");
    const { board: left, tokens } = dismiss(board, [p, a, b]);
    expect(tokens).toEqual(["a", "b"]);
    expect(left.cards.map((card) => card.key)).toEqual([p]);
    const checking = addChecking(left, ["/x.jar"]);
    expect(dismiss(checking.board, checking.keys).tokens).toEqual([]);
    expect(busy(checking.board)).toBe(true);
  });

  it("sends at most thirty tokens a call", () => {
    const tokens = Array.from({ length: 64 }, (_, index) => `t${index}`);
    expect(discardBatches(tokens).map((batch) => batch.length)).toEqual([30, 30, 4]);
    expect(discardBatches([])).toEqual([]);
  });
});
