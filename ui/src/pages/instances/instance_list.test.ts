import { describe, expect, it } from "vitest";

import type { Instance } from "../../api/types";
import { fromSnapshot, gameVersionOf, isGameExit, isInstanceInstalled, lastPlayedText, versionWords, withInstalled, withRunning, withoutInstance } from "./instance_list";

const inst = (id: string, extra: Partial<Instance> = {}): Instance => ({ id, name: `实例 ${id}`, version: "1.20.1", loader: "Fabric", ...extra });

describe("the instance list kept by events", () => {
  it("starts from the snapshot and shows an installed instance once", () => {
    let view = fromSnapshot({ instances: [inst("a")], archives: [inst("z")], running: ["a"] });
    expect(view.running.has("a")).toBe(true);
    view = withInstalled(view, inst("b"));
    view = withInstalled(view, inst("b", { name: "改名" }));
    expect(view.instances.map((i) => [i.id, i.name])).toEqual([
      ["a", "实例 a"],
      ["b", "改名"],
    ]);
  });

  it("a restored instance leaves the archived list when it comes back", () => {
    const view = withInstalled(fromSnapshot({ instances: [], archives: [inst("z")], running: [] }), inst("z"));
    expect(view.archives).toEqual([]);
    expect(view.instances.map((i) => i.id)).toEqual(["z"]);
  });

  it("running badges follow launch and exit, and an unchanged state keeps the same view", () => {
    const start = fromSnapshot({ instances: [inst("a")], archives: [], running: [] });
    const running = withRunning(start, "a", true);
    expect(running.running.has("a")).toBe(true);
    expect(withRunning(running, "a", true)).toBe(running);
    expect(withRunning(running, "a", false).running.size).toBe(0);
    expect(start.running.size).toBe(0);
  });

  it("a deleted instance disappears from both lists", () => {
    const view = withoutInstance(fromSnapshot({ instances: [inst("a"), inst("b")], archives: [inst("a")], running: [] }), "a");
    expect(view.instances.map((i) => i.id)).toEqual(["b"]);
    expect(view.archives).toEqual([]);
  });

  it("tolerates a snapshot without lists", () => {
    const view = fromSnapshot({} as never);
    expect(view.instances).toEqual([]);
    expect(view.running.size).toBe(0);
  });
});

describe("event payloads", () => {
  it.each([
    [{ instance: inst("a"), job_id: "j" }, true],
    [{ instance: { id: "a" }, job_id: "j" }, false],
    [{ instance: inst("a") }, false],
    [null, false],
  ])("instance-installed %j", (payload, ok) => expect(isInstanceInstalled(payload)).toBe(ok));

  it.each([
    [{ id: "a", code: 0 }, true],
    [{ id: "a", code: null }, true],
    [{ id: "a" }, false],
    [{ code: 1 }, false],
  ])("game-exit %j", (payload, ok) => expect(isGameExit(payload)).toBe(ok));
});

describe("lastPlayedText", () => {
  it("names a never started instance and dates the others", () => {
    expect(lastPlayedText(null)).toBe("从未启动");
    expect(lastPlayedText(0)).toBe("从未启动");
    expect(lastPlayedText(1765800000)).toMatch(/^上次启动 2025-12-1\d \d\d:\d\d$/);
  });
});

describe("version words", () => {
  it.each([
    ["fabric-loader-0.16.9-1.20.1", "1.20.1"],
    ["quilt-loader-0.26.4-1.21.1", "1.21.1"],
    ["1.20.1-forge-47.2.0", "1.20.1"],
    ["1.12.2-OptiFine_HD_U_G5", "1.12.2"],
    ["neoforge-20.4.237", "1.20.4"],
    ["neoforge-21.0.167", "1.21"],
    ["1.21.4", "1.21.4"],
    ["24w14potato", "24w14potato"],
  ])("%s is for %s", (id, game) => {
    expect(gameVersionOf(id)).toBe(game);
  });

  it("names the loader first, the plain game as 原版", () => {
    expect(versionWords({ version: "fabric-loader-0.16.9-1.20.1", loader: "Fabric" })).toBe("Fabric · 1.20.1");
    expect(versionWords({ version: "1.21.4", loader: "" })).toBe("原版 · 1.21.4");
  });
});
