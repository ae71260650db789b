import { describe, expect, it } from "vitest";

import { searchLog } from "./log_lines";

describe("searchLog", () => {
  const log = "[main] Starting\n[Render] OpenGL 4.6\n[main] Loading 42 mods\nstandin: sleeping";
  it.each([
    ["", log, 0],
    ["  ", log, 0],
    ["MAIN", "[main] Starting\n[main] Loading 42 mods", 2],
    ["opengl", "[Render] OpenGL 4.6", 1],
    ["nothing", "", 0],
  ])("%j", (query, text, matches) => {
    expect(searchLog(log, query)).toEqual({ text, matches });
  });
});
