import { describe, expect, it } from "vitest";

import { nextPollDelay, readDeviceCode, remainingText } from "./login_pacing";

describe("readDeviceCode", () => {
  it("takes the pace and lifetime the core gives", () => {
    const code = readDeviceCode(
      { user_code: "QX7T-M2KD", verification_uri: "https://www.microsoft.com/link", expires_in: 600, interval: 3 },
      1_000_000,
    );
    expect(code).toEqual({
      userCode: "QX7T-M2KD",
      verificationUri: "https://www.microsoft.com/link",
      expiresAt: 1_600_000,
      intervalMs: 3000,
    });
  });

  it.each([
    [{ interval: null, expires_in: null }, 5000, 900_000],
    [{ interval: "5", expires_in: -1 }, 5000, 900_000],
    [{ interval: 2.5, expires_in: 1.5 }, 5000, 900_000],
    [{ interval: 0, expires_in: 0 }, 1000, 0],
  ])("falls back for %j", (answer, intervalMs, lifetime) => {
    const code = readDeviceCode(answer, 0);
    expect(code.intervalMs).toBe(intervalMs);
    expect(code.expiresAt).toBe(lifetime);
  });
});

describe("nextPollDelay", () => {
  const code = readDeviceCode({ interval: 5, expires_in: 900 }, 0);

  it("waits the interval while the code lives and stops once it has expired", () => {
    expect(nextPollDelay(code, 0)).toBe(5000);
    expect(nextPollDelay(code, 899_999)).toBe(5000);
    expect(nextPollDelay(code, 900_000)).toBeNull();
  });
});

describe("remainingText", () => {
  const code = readDeviceCode({ expires_in: 900 }, 0);
  it.each([
    [0, "剩余 15:00"],
    [1, "剩余 15:00"],
    [840_500, "剩余 1:00"],
    [899_001, "剩余 0:01"],
    [900_000, "登录代码已过期"],
  ])("at %d ms reads %s", (now, text) => {
    expect(remainingText(code, now)).toBe(text);
  });
});
