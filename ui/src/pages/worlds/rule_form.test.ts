import { describe, expect, it } from "vitest";

import type { RuleEntry } from "../../api/worlds";
import { changedRules, initialValues, isWholeNumber, refusedFields } from "./rule_form";

const rules: RuleEntry[] = [
  { key: "keepInventory", value: "false", kind: "bool" },
  { key: "randomTickSpeed", value: "3", kind: "number" },
  { key: "spawnRadius", value: "10", kind: "number" },
];

describe("rule form", () => {
  it("sends only what differs from the save", () => {
    const values = initialValues(rules);
    expect(changedRules(rules, values)).toEqual({});
    values.keepInventory = "true";
    values.spawnRadius = "10";
    values.randomTickSpeed = "+5";
    expect(changedRules(rules, values)).toEqual({ keepInventory: "true", randomTickSpeed: "+5" });
    values.keepInventory = "false";
    expect(changedRules(rules, values)).toEqual({ randomTickSpeed: "+5" });
  });

  it.each([
    ["0", true],
    ["-2147483648", true],
    ["2147483647", true],
    ["+5", true],
    ["007", true],
    ["2147483648", false],
    ["-2147483649", false],
    [" 5", false],
    ["5.0", false],
    ["", false],
    ["-", false],
    ["abc", false],
  ])("whole number %j: %s", (text, ok) => {
    expect(isWholeNumber(text)).toBe(ok);
  });

  it("puts a value refusal at the fields it concerns", () => {
    const changes = { keepInventory: "true", randomTickSpeed: "fast", spawnRadius: "12" };
    expect(refusedFields("游戏规则数值应为整数", rules, changes)).toEqual(["randomTickSpeed"]);
    expect(refusedFields("布尔规则只能为 true 或 false", rules, { keepInventory: "yes" })).toEqual(["keepInventory"]);
    // A refusal about the whole save belongs to no field.
    expect(refusedFields("此世界未开启允许作弊，禁止修改 level.dat。", rules, changes)).toEqual([]);
  });
});
