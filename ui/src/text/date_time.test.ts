import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { dateText, dateTimeText, secondsText } from "./date_time";

describe("date and time texts", () => {
  beforeEach(() => {
    vi.stubEnv("TZ", "Asia/Shanghai");
  });
  afterEach(() => {
    vi.unstubAllEnvs();
  });

  it.each([
    // Local midnight and the last minute of a day, a single-digit month and day.
    [Date.UTC(2026, 11, 17, 10, 28, 59), "2026-12-17 18:28"],
    [Date.UTC(2026, 0, 4, 16, 0), "2026-01-05 00:00"],
    [Date.UTC(2025, 1, 28, 15, 59), "2025-02-28 23:59"],
  ])("%d reads %s", (millis, text) => {
    expect(dateTimeText(millis)).toBe(text);
    expect(dateTimeText(new Date(millis))).toBe(text);
    expect(secondsText(millis / 1000)).toBe(text);
    expect(dateText(millis)).toBe(text.slice(0, 10));
  });

  it("reads the catalogue's ISO texts in local time", () => {
    expect(dateText("2024-12-03T10:12:57+00:00")).toBe("2024-12-03");
    expect(dateTimeText("2011-07-07T20:00:00-04:00")).toBe("2011-07-08 08:00");
  });

  it("gives nothing for a date it cannot read", () => {
    expect(dateText("not a date")).toBe("");
    expect(dateTimeText(Number.NaN)).toBe("");
  });
});
