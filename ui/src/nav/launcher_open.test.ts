import { describe, expect, it } from "vitest";

import { launcherOpenHash } from "./launcher_open";

describe("a page the core asks to show", () => {
  it.each([
    [{ page: "cloud" }, "#/backup"],
    [{ instance: "6d0c7c52-0f4e", page: "multiplayer" }, "#/multiplayer/6d0c7c52-0f4e"],
    [{ instance: "", page: "multiplayer" }, "#/multiplayer"],
    [{ instance: "a/b c", page: "multiplayer" }, "#/multiplayer/a%2Fb%20c"],
    [{ page: "settings" }, null],
    [null, null],
    ["cloud", null],
  ])("%j goes to %j", (payload, hash) => {
    expect(launcherOpenHash(payload)).toBe(hash);
  });
});
