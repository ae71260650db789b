// Failure records waiting to be shown, oldest first, each once.
import type { GameErrorRecord } from "../../api/instances";
import { NO_ACCOUNT_MESSAGE } from "./launch_state";

const LAUNCH_FAILED_TITLE = "游戏未能启动";
const LAUNCH_CHECK_PREFIX = "启动检查未通过：";

/**
 * A launch refused for want of an account: the play button that asked leads
 * to the accounts instead, so the panel leaves this record out.
 */
export function isAccountRefusal(record: GameErrorRecord): boolean {
  return record.title === LAUNCH_FAILED_TITLE && record.summary === LAUNCH_CHECK_PREFIX + NO_ACCOUNT_MESSAGE;
}

export function isGameErrorRecord(value: unknown): value is GameErrorRecord {
  if (!value || typeof value !== "object") return false;
  const v = value as Record<string, unknown>;
  return (
    typeof v.token === "string" &&
    typeof v.title === "string" &&
    typeof v.summary === "string" &&
    Array.isArray(v.findings) &&
    Array.isArray(v.suggestions) &&
    Array.isArray(v.logs)
  );
}

/**
 * Adds a record at the end, so the one on screen stays; a record already
 * queued (the event and the pending poll may both bring it) is replaced in place.
 */
export function queueRecord(queue: GameErrorRecord[], record: GameErrorRecord): GameErrorRecord[] {
  if (queue.some((item) => item.token === record.token)) return queue.map((item) => (item.token === record.token ? record : item));
  return [...queue, record];
}
