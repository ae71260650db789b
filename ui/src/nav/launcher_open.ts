// The core asks the frame to show a page ("launcher-open"): the cloud page is
// the backup section, the multiplayer wizard that section for an instance.
/** The address to go to for the event's payload, or null for a page this frame does not have. */
export function launcherOpenHash(payload: unknown): string | null {
  if (!payload || typeof payload !== "object") return null;
  const { page, instance } = payload as { page?: unknown; instance?: unknown };
  if (page === "cloud") return "#/backup";
  if (page === "multiplayer") return typeof instance === "string" && instance !== "" ? `#/multiplayer/${encodeURIComponent(instance)}` : "#/multiplayer";
  return null;
}
