// The command channel to the core. Inside the launcher's window the calls go
// through the window's message handler; when the page is opened from the
// loopback channel (testing, scripting) they go over HTTP with the per-run token.

import { readEnvelopeAnswer } from "./answer";

export type EventHandler = (payload: unknown) => void;

interface Reply {
  ok?: unknown;
  err?: unknown;
}

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
    // Called by the window shell for every event it pushes to the page.
    __quendariEvent?: (name: string, payload: unknown) => void;
  }
}

const listeners = new Map<string, Set<EventHandler>>();

function deliver(name: string, payload: unknown): void {
  for (const handler of listeners.get(name) ?? []) {
    try {
      handler(payload);
    } catch (error) {
      console.error(`event ${name}:`, error);
    }
  }
}

function windowHandler(): MessageHandler | undefined {
  return window.webkit?.messageHandlers?.quendari;
}

function httpToken(): string | null {
  return new URLSearchParams(window.location.search).get("token");
}

let eventSource: EventSource | null = null;
const sourceEvents = new Set<string>();

function subscribeHttp(name: string): void {
  const token = httpToken();
  if (!token) return;
  if (!eventSource) eventSource = new EventSource(`/events?token=${encodeURIComponent(token)}`);
  if (sourceEvents.has(name)) return;
  sourceEvents.add(name);
  eventSource.addEventListener(name, (event) => {
    const data = (event as MessageEvent<string>).data;
    deliver(name, data === "" ? null : JSON.parse(data));
  });
}

window.__quendariEvent = deliver;

/** Whether the page runs inside the launcher's own window. */
export function inWindow(): boolean {
  return windowHandler() !== undefined;
}

/**
 * Invokes a command. Resolves with its JSON answer; rejects with the core's
 * message text (a string) when the command fails.
 */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = windowHandler();
  if (handler) {
    const reply = (await handler.postMessage({ cmd: command, args })) as Reply;
    if (reply && "err" in reply) throw reply.err;
    return reply?.ok as T;
  }
  const token = httpToken();
  const response = await fetch(`/invoke/${encodeURIComponent(command)}`, {
    method: "POST",
    headers: {
      "Content-Type": "application/json",
      // A refusal comes back as a 200 envelope: the browser would log a 400 as an error.
      "X-Quendari-Answer": "envelope",
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
    },
    body: JSON.stringify(args),
  });
  const answer = readEnvelopeAnswer<T>(response.status, await response.text());
  if (!answer.ok) throw answer.message;
  return answer.value;
}

/** Listens to an event of the core; returns the function that stops listening. */
export function listen(name: string, handler: EventHandler): () => void {
  let set = listeners.get(name);
  if (!set) {
    set = new Set();
    listeners.set(name, set);
  }
  set.add(handler);
  if (!inWindow()) subscribeHttp(name);
  return () => {
    set?.delete(handler);
  };
}
