import { describe, expect, it } from "vitest";

import { launchRefusal, NO_ACCOUNT_MESSAGE, runState, type LaunchAction } from "./launch_state";

describe("a launch refusal", () => {
  it("for want of an account leads to the accounts; any other keeps its text", () => {
    expect(launchRefusal(NO_ACCOUNT_MESSAGE)).toEqual({ state: "needs-account" });
    expect(launchRefusal("账号已被移除")).toEqual({ state: "failed", message: "账号已被移除" });
  });
});

describe("the run state badge", () => {
  const idle: LaunchAction = { state: "idle" };
  it.each([
    [false, idle, false, "idle"],
    [false, { state: "launching" } as LaunchAction, false, "starting"],
    [true, { state: "launching" } as LaunchAction, false, "running"],
    [true, idle, true, "running"],
    [false, idle, true, "stopped"],
    [false, { state: "launching" } as LaunchAction, true, "starting"],
  ])("running %s, %o, ended %s: %s", (running, action, ended, state) => {
    expect(runState(running, action, ended)).toBe(state);
  });
});
