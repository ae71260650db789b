import { describe, expect, it } from "vitest";

import { promptLength, promptProblem } from "./prompt";

describe("the question's length", () => {
  it.each([
    ["启动生存服", 5, null],
    ["   \n ", 5, "请输入 1–4000 个字符。"],
    ["", 0, "请输入 1–4000 个字符。"],
    ["字".repeat(4000), 4000, null],
    ["字".repeat(4001), 4001, "请输入 1–4000 个字符。"],
    // A character outside the basic plane is one character, though two UTF-16 units.
    ["😀".repeat(4000), 4000, null],
  ])("%j", (text, length, problem) => {
    expect(promptLength(text)).toBe(length);
    expect(promptProblem(text)).toBe(problem);
  });
});
