import { describe, expect, it } from "vitest";

import type { SchematicItem, SchematicThumbnail } from "../../../api/schematics";
import { ThumbnailQueue } from "./thumbnail_queue";

const item = (name: string, reason: string | null = null): SchematicItem => ({
  name,
  bytes: 100,
  modified: 0,
  format: "schem",
  signature: `sig-${name}`,
  previewable: reason === null,
  reason,
});

const answer = (name: string): SchematicThumbnail => ({
  name,
  signature: `sig-${name}`,
  format: "schem",
  dimensions: [1, 1, 1],
  blocks: 1,
  thumbnail_data_url: `data:image/png;base64,${name}`,
  previewable: true,
  reason: null,
});

function setup() {
  const calls: { name: string; resolve: () => void; reject: (e: Error) => void }[] = [];
  let inFlight = 0;
  let maxInFlight = 0;
  const changes: string[] = [];
  const queue = new ThumbnailQueue(
    (name) =>
      new Promise((resolve, reject) => {
        inFlight += 1;
        maxInFlight = Math.max(maxInFlight, inFlight);
        const done = () => (inFlight -= 1);
        calls.push({ name, resolve: () => (done(), resolve(answer(name))), reject: (e) => (done(), reject(e)) });
      }),
    (signature) => changes.push(signature),
    (error) => (error as Error).message,
  );
  return { queue, calls, changes, maxInFlight: () => maxInFlight };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("thumbnail queue", () => {
  it("keeps one call in flight and asks in order", async () => {
    const { queue, calls, changes, maxInFlight } = setup();
    for (const name of ["a", "b", "c"]) queue.want(item(name));
    expect(calls.map((c) => c.name)).toEqual(["a"]);
    calls[0].resolve();
    await settle();
    expect(calls.map((c) => c.name)).toEqual(["a", "b"]);
    calls[1].reject(new Error("读取失败"));
    await settle();
    calls[2].resolve();
    await settle();
    expect(maxInFlight()).toBe(1);
    expect(changes).toEqual(["sig-a", "sig-b", "sig-c"]);
    expect(queue.get(item("b"))).toEqual({ state: "failed", message: "读取失败" });
  });

  it("reuses an answer by signature and never asks twice", async () => {
    const { queue, calls } = setup();
    queue.want(item("a"));
    queue.want(item("a"));
    calls[0].resolve();
    await settle();
    queue.want(item("a"));
    expect(calls).toHaveLength(1);
    expect(queue.get(item("a"))).toEqual({ state: "ready", value: answer("a") });
    // A changed file has a new signature and is asked again.
    queue.want({ ...item("a"), signature: "sig-a2" });
    expect(calls).toHaveLength(2);
  });

  it("skips rows the list gave a reason for", () => {
    const { queue, calls } = setup();
    queue.want(item("empty", "文件为空，无法生成预览。"));
    expect(calls).toHaveLength(0);
    expect(queue.get(item("empty", "x"))).toBeUndefined();
  });

  it("drops what arrives after it is closed", async () => {
    const { queue, calls, changes } = setup();
    queue.want(item("a"));
    queue.want(item("b"));
    queue.close();
    calls[0].resolve();
    await settle();
    expect(calls).toHaveLength(1);
    expect(changes).toEqual([]);
  });
});
