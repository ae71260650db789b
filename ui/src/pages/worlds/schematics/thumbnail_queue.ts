// Thumbnails asked one at a time for the rows that come into view, kept by
// the file's signature while the list stays the same.
import type { SchematicItem, SchematicThumbnail } from "../../../api/schematics";

export type ThumbnailState = { state: "ready"; value: SchematicThumbnail } | { state: "failed"; message: string };

type Fetch = (name: string) => Promise<SchematicThumbnail>;

export class ThumbnailQueue {
  private readonly known = new Map<string, ThumbnailState>();
  private readonly waiting: SchematicItem[] = [];
  // Signatures queued or in flight.
  private readonly asked = new Set<string>();
  private busy = false;
  private closed = false;

  constructor(
    private readonly fetch: Fetch,
    private readonly onChange: (signature: string, state: ThumbnailState) => void,
    private readonly describe: (error: unknown) => string,
  ) {}

  /** The answer already kept for this file state, if any. */
  get(item: SchematicItem): ThumbnailState | undefined {
    return this.known.get(item.signature);
  }

  /** Asks for a row's thumbnail once; rows the list already gave a reason for are never asked. */
  want(item: SchematicItem): void {
    if (this.closed || item.reason !== null || this.known.has(item.signature)) return;
    if (this.asked.has(item.signature)) return;
    this.asked.add(item.signature);
    this.waiting.push(item);
    void this.next();
  }

  /** Stops asking; answers still arriving are dropped. */
  close(): void {
    this.closed = true;
    this.waiting.length = 0;
  }

  private async next(): Promise<void> {
    if (this.busy) return;
    const item = this.waiting.shift();
    if (!item) return;
    this.busy = true;
    let result: ThumbnailState;
    try {
      result = { state: "ready", value: await this.fetch(item.name) };
    } catch (error) {
      result = { state: "failed", message: this.describe(error) };
    }
    this.busy = false;
    if (this.closed) return;
    this.known.set(item.signature, result);
    this.onChange(item.signature, result);
    void this.next();
  }
}
