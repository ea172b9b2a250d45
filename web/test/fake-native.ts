// A scriptable stand-in for the object the shell injects as window.__TESSIVO__.
import { vi } from "vitest";
import type { EventRecord, TessivoNative } from "../bridge/native";

type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeNative extends TessivoNative {
  calls: { cmd: string; args: Record<string, unknown> }[];
  /** Answers `cmd` with the handler's value (a thrown value becomes the rejection). */
  on(cmd: string, handler: Handler): void;
  /** Delivers an event to the page's listeners. */
  fire(event: string, payload: unknown): void;
  callsOf(cmd: string): Record<string, unknown>[];
}

export function installFakeNative(): FakeNative {
  // The shell answers the stored picture itself when it already fits the box asked for.
  const handlers = new Map<string, Handler>([["picture_copy", (args) => args.path]]);
  const listeners = new Map<number, { event: string; handler: (r: EventRecord) => void }>();
  let nextId = 1;
  const fake: FakeNative = {
    calls: [],
    label: "main",
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
      fake.calls.push({ cmd, args });
      const handler = handlers.get(cmd);
      return handler ? handler(args) : null;
    }),
    listen: vi.fn(async (event: string, handler: (r: EventRecord) => void) => {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return id;
    }),
    unlisten: vi.fn((_event: string, id: number) => {
      listeners.delete(id);
    }),
    emit: vi.fn(async () => {}),
    convertFileSrc: (path: string) => "tessivo-file://localhost" + encodeURI(path),
    convertMediaSrc: (path: string) => "http://127.0.0.1:1/media" + encodeURI(path),
    on(cmd, handler) {
      handlers.set(cmd, handler);
    },
    fire(event, payload) {
      for (const [id, l] of [...listeners]) if (l.event === event) l.handler({ event, id, payload });
    },
    callsOf(cmd) {
      return fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
  };
  window.__TESSIVO__ = fake;
  return fake;
}

/** Lets pending promise callbacks run. */
export const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A promise with its resolve and reject exposed, to answer a command when the test says so. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
