// One way of writing dates and times on every page: "2026-12-17 18:28", local time.

const two = (n: number) => String(n).padStart(2, "0");

function validDate(at: Date): boolean {
  return !Number.isNaN(at.getTime());
}

/** Day only: "2026-12-17"; "" for a date that cannot be read. */
export function dateText(at: Date | number | string): string {
  const date = at instanceof Date ? at : new Date(at);
  if (!validDate(date)) return "";
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

/** Day and minute: "2026-12-17 18:28"; "" for a date that cannot be read. */
export function dateTimeText(at: Date | number | string): string {
  const date = at instanceof Date ? at : new Date(at);
  if (!validDate(date)) return "";
  return `${dateText(date)} ${two(date.getHours())}:${two(date.getMinutes())}`;
}

/** The core stores most times in Unix seconds. */
export function secondsText(seconds: number): string {
  return dateTimeText(seconds * 1000);
}
