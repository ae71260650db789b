import { describe, expect, it } from "vitest";

import { sectionFromHash, sectionPath } from "./sections";

describe("the address of a section", () => {
  it.each([
    ["", "home", ""],
    ["#/instances", "instances", ""],
    ["#/instances/new", "instances", "new"],
    ["#/instances/6d0c7c52-0f4e", "instances", "6d0c7c52-0f4e"],
    ["#/instances/%E7%94%9F%E5%AD%98", "instances", "生存"],
    ["#settings", "settings", ""],
    ["#/nowhere/x", "home", "x"],
  ])("%j is %s, opening %j", (hash, section, rest) => {
    expect(sectionFromHash(hash)).toBe(section);
    expect(sectionPath(hash)).toBe(rest);
  });
});
