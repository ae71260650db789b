import { describe, expect, it } from "vitest";

import { hasRuleName, ruleName } from "./rule_names";

describe("rule names", () => {
  it.each([
    ["keepInventory", "死亡后保留物品栏"],
    ["doDaylightCycle", "昼夜交替"],
    ["randomTickSpeed", "随机刻速率"],
    ["spawnRadius", "重生点半径"],
  ])("%s reads %s", (key, name) => {
    expect(ruleName(key)).toBe(name);
    expect(hasRuleName(key)).toBe(true);
  });

  it.each(["someModRule", "constructor", "toString", "__proto__", ""])("%j keeps its key", (key) => {
    expect(ruleName(key)).toBe(key);
    expect(hasRuleName(key)).toBe(false);
  });
});
