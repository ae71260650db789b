// The Microsoft device-code sign-in as the page paces it: the core says how
// often to ask and for how long the code lasts; the page asks no faster.

export interface DeviceCode {
  userCode: string;
  verificationUri: string;
  /** Milliseconds since 1970 when the code stops working. */
  expiresAt: number;
  /** Milliseconds between two polls. */
  intervalMs: number;
}

const DEFAULT_INTERVAL_S = 5;
const DEFAULT_EXPIRY_S = 900;

function wholeSeconds(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isInteger(value) && value >= 0 ? value : fallback;
}

/** Reads begin_login's answer, received at `now`; missing values take the core's own defaults. */
export function readDeviceCode(answer: Record<string, unknown>, now: number): DeviceCode {
  const interval = wholeSeconds(answer.interval, DEFAULT_INTERVAL_S);
  return {
    userCode: typeof answer.user_code === "string" ? answer.user_code : "",
    verificationUri: typeof answer.verification_uri === "string" ? answer.verification_uri : "",
    expiresAt: now + wholeSeconds(answer.expires_in, DEFAULT_EXPIRY_S) * 1000,
    // An interval of 0 would have the page hammer the core; one second at least.
    intervalMs: Math.max(interval, 1) * 1000,
  };
}

/** The wait before the next poll, or null when the code has expired by then. */
export function nextPollDelay(code: DeviceCode, now: number): number | null {
  if (now >= code.expiresAt) return null;
  return code.intervalMs;
}

/** "剩余 m:ss" until the code expires, or the expiry text. */
export function remainingText(code: DeviceCode, now: number): string {
  const left = Math.ceil((code.expiresAt - now) / 1000);
  if (left <= 0) return "登录代码已过期";
  const minutes = Math.floor(left / 60);
  const seconds = left % 60;
  return `剩余 ${minutes}:${String(seconds).padStart(2, "0")}`;
}
