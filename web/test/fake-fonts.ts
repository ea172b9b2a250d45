// A stand-in for document.fonts: faces load only when the test says so; loads are counted.
import { vi } from "vitest";

export interface FakeFonts {
  /** Faces asked for with load(), in order. */
  asked: string[];
  /** Ends the load of the face: loaded, or failed. */
  finish(face: string, ok?: boolean): Promise<void>;
  loaded: Set<string>;
  remove(): void;
}

export function installFakeFonts(loaded: string[] = []): FakeFonts {
  const target = new EventTarget();
  const pending = new Map<string, { promise: Promise<unknown[]>; resolve: (v: unknown[]) => void; reject: (e: unknown) => void }>();
  const fake: FakeFonts = {
    asked: [],
    loaded: new Set(loaded),
    async finish(face, ok = true) {
      const p = pending.get(face);
      if (!p) throw new Error(`no load of ${face}`);
      pending.delete(face);
      if (ok) {
        fake.loaded.add(face);
        p.resolve([face]);
      } else p.reject(new DOMException("failed", "NetworkError"));
      target.dispatchEvent(new Event("loadingdone"));
      await new Promise((r) => setTimeout(r, 0));
    },
    remove() {
      delete (document as { fonts?: unknown }).fonts;
    },
  };
  const fonts = {
    check: vi.fn((face: string) => fake.loaded.has(face)),
    load: vi.fn((face: string) => {
      fake.asked.push(face);
      let p = pending.get(face);
      if (!p) {
        let resolve!: (v: unknown[]) => void;
        let reject!: (e: unknown) => void;
        const promise = new Promise<unknown[]>((res, rej) => {
          resolve = res;
          reject = rej;
        });
        p = { promise, resolve, reject };
        pending.set(face, p);
      }
      return p.promise;
    }),
    addEventListener: target.addEventListener.bind(target),
    removeEventListener: target.removeEventListener.bind(target),
  };
  Object.defineProperty(document, "fonts", { configurable: true, value: fonts });
  return fake;
}
