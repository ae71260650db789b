import { describe, expect, it } from "vitest";

import type { Instance } from "../api/types";
import { featuredInstance, firstRunSteps } from "./home_steps";

const inst = (id: string, lastPlayed: number | null = null): Instance => ({ id, name: id, version: "1.20.1", last_played: lastPlayed });

describe("the first-run checklist", () => {
  it.each([
    ["fresh", 0, [], [], { account: false, instance: false, played: false }],
    ["account only", 1, [], [], { account: true, instance: false, played: false }],
    ["never played", 1, [inst("a")], [], { account: true, instance: true, played: false }],
    ["instance without account", 0, [inst("a", 5)], [], { account: false, instance: true, played: true }],
    ["done by a game running now", 1, [inst("a")], ["a"], null],
    ["done", 2, [inst("a", 1765800000)], [], null],
  ])("%s", (_, accounts, instances, running, expected) => {
    expect(firstRunSteps(accounts as number, instances as Instance[], running as string[])).toEqual(expected);
  });
});

describe("the featured instance", () => {
  it("is the running one, else the last played, else the first", () => {
    const list = [inst("a"), inst("b", 100), inst("c", 300), inst("d", 200)];
    expect(featuredInstance(list, new Set(["d"]))?.id).toBe("d");
    expect(featuredInstance(list, new Set())?.id).toBe("c");
    expect(featuredInstance([inst("x"), inst("y")], new Set())?.id).toBe("x");
    expect(featuredInstance([], new Set())).toBeNull();
  });
});
