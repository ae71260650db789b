// Texts of the world pages: times and sizes as the player reads them.
import { dateTimeText } from "../../text/date_time";

/** A save's last-played time (milliseconds), or a plain word when the save never recorded one. */
export function lastPlayedText(millis: number): string {
  if (!(millis > 0)) return "从未记录";
  return dateTimeText(millis);
}

export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const units = ["KB", "MB", "GB", "TB"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(value < 10 ? 1 : 0)} ${units[unit]}`;
}
