// The script the shell injects, run as the shell runs it: its placeholders filled in, on a window with
// the engine's message handler.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readFileSync } from "node:fs";

const SOURCE = readFileSync(`${__dirname}/page-script.js`, "utf8");

type Listener = (event: unknown) => void;
interface Posted {
  cmd: string;
  args: Record<string, unknown>;
  bytes: boolean;
  key: string;
}
interface Api {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (record: unknown) => void, options?: { target?: string }): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  emit(event: string, payload?: unknown): Promise<void>;
  convertFileSrc(path: string): string;
  convertMediaSrc(path: string): string;
  label: string;
  __deliver(event: string, payload: unknown, source: string): void;
  __inputReached(ups: number, downs: number, buttons: number, stallMs: number): Promise<[number, number]>;
  __posts?: { cmd: string; t: number }[];
}

interface Page {
  api: Api;
  posted: Posted[];
  /** What the native side answers a post with: the reply's JSON text. */
  answer: (message: Posted) => unknown;
  fire(type: string, event: object): void;
  window: Record<string, unknown>;
  /** Runs the script again on the same window, as a second injection would. */
  rerun(): void;
}

function load({ trace = false, media = "http://127.0.0.1:4321/t0k3n" } = {}): Page {
  const listeners = new Map<string, Listener[]>();
  const page: Page = {
    api: undefined as unknown as Api,
    window: {},
    rerun: () => {},
    posted: [],
    answer: () => ({ ok: null }),
    fire(type, event) {
      for (const listener of listeners.get(type) ?? []) listener(event);
    },
  };
  const win: Record<string, unknown> = {
    webkit: {
      messageHandlers: {
        tessivo: {
          postMessage(text: string) {
            const message = JSON.parse(text) as Posted;
            page.posted.push(message);
            return Promise.resolve(JSON.stringify(page.answer(message)));
          },
        },
      },
    },
    addEventListener(type: string, listener: Listener) {
      listeners.set(type, [...(listeners.get(type) ?? []), listener]);
    },
  };
  // The shell fills in each placeholder once, as a JSON value.
  const filled = SOURCE.replace("__LABEL__", JSON.stringify("projection"))
    .replace("__KEY__", JSON.stringify("k3y"))
    .replace("__TRACE__", trace ? "true" : "false")
    .replace("__MEDIA__", JSON.stringify(media));
  page.window = win;
  page.rerun = () => new Function("window", filled)(win);
  page.rerun();
  page.api = win.__TESSIVO__ as Api;
  return page;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("invoke", () => {
  it.each([
    ["a plain answer", { ok: { n: 1 } }, { resolves: { n: 1 } }],
    ["an error text", { err: "Louvor não encontrado" }, { rejects: "Louvor não encontrado" }],
    ["bytes in base64", { bytes: btoa("\x00\x01\xff") }, { resolves: new Uint8Array([0, 1, 255]) }],
  ])("posts the command with the key and answers %s", async (_name, reply, expected) => {
    const page = load();
    page.answer = () => reply;
    const call = page.api.invoke("get_song", { id: 7 });
    if ("rejects" in expected) await expect(call).rejects.toBe(expected.rejects);
    else await expect(call).resolves.toEqual(expected.resolves);
    expect(page.posted).toEqual([{ cmd: "get_song", args: { id: 7 }, bytes: false, key: "k3y" }]);
  });

  it("sends bytes as a flag with empty arguments, no arguments as {}, and refuses what JSON cannot carry", async () => {
    const page = load();
    await page.api.invoke("save_picture", new Uint8Array([1, 2]));
    await page.api.invoke("list_images");
    const circular: Record<string, unknown> = {};
    circular.self = circular;
    await expect(page.api.invoke("x", circular)).rejects.toMatch(/circular/i);
    expect(page.posted).toEqual([
      { cmd: "save_picture", args: {}, bytes: true, key: "k3y" },
      { cmd: "list_images", args: {}, bytes: false, key: "k3y" },
    ]);
  });

  it("stamps each post only with the trace switch on", async () => {
    const traced = load({ trace: true });
    await traced.api.invoke("a");
    expect(traced.api.__posts).toEqual([{ cmd: "a", t: expect.any(Number) }]);
    expect(load().api.__posts).toBeUndefined();
  });
});

describe("events", () => {
  it("delivers to the listeners of the event and its source, past a handler that throws", async () => {
    const page = load();
    let nextId = 1;
    page.answer = (m) => ({ ok: m.cmd === "plugin:event|listen" ? nextId++ : null });
    const seen: unknown[] = [];
    vi.spyOn(console, "error").mockImplementation(() => {});
    await page.api.listen("slide", () => {
      throw new Error("boom");
    });
    const any = await page.api.listen("slide", (r) => seen.push(["any", r]));
    await page.api.listen("slide", (r) => seen.push(["main only", r]), { target: "main" });
    await page.api.listen("other", (r) => seen.push(["other", r]));
    page.api.__deliver("slide", { n: 1 }, "projection");
    expect(seen).toEqual([["any", { event: "slide", id: any, payload: { n: 1 } }]]);
    expect(console.error).toHaveBeenCalledTimes(1);
    expect(page.posted.slice(0, 3).map((m) => m.args)).toEqual([
      { event: "slide", target: null },
      { event: "slide", target: null },
      { event: "slide", target: "main" },
    ]);

    await page.api.unlisten("slide", any);
    await page.api.unlisten("slide", any);
    expect(page.posted.filter((m) => m.cmd === "plugin:event|unlisten")).toHaveLength(1);
    page.api.__deliver("slide", { n: 2 }, "projection");
    expect(seen).toHaveLength(1);
  });

  it("emits with a null payload when none is given", async () => {
    const page = load();
    await expect(page.api.emit("ready")).resolves.toBeUndefined();
    expect(page.posted[0]).toMatchObject({ cmd: "plugin:event|emit", args: { event: "ready", payload: null } });
  });
});

describe("inputReached", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const input = (type: string, isTrusted = true) => ({ type, isTrusted });

  it("resolves once the page has the keyups and the keydowns after the last, counting only real keys", async () => {
    const page = load();
    const done = vi.fn();
    void page.api.__inputReached(1, 1, 0, 500).then(done);
    page.fire("keydown", input("keydown"));
    page.fire("keyup", input("keyup", false));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).not.toHaveBeenCalled();
    page.fire("keyup", input("keyup"));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).not.toHaveBeenCalled();
    page.fire("keydown", input("keydown"));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toHaveBeenCalledWith([1, 0]);
    await expect(page.api.__inputReached(1, 0, 0, 500)).resolves.toEqual([1, 0]);
  });

  it("waits for the buttons too: each real press and release, a second button's as a move naming it", async () => {
    const page = load();
    const done = vi.fn();
    void page.api.__inputReached(0, 0, 3, 500).then(done);
    page.fire("pointerdown", input("pointerdown"));
    page.fire("pointermove", { ...input("pointermove"), button: -1 });
    page.fire("pointerup", input("pointerup", false));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).not.toHaveBeenCalled();
    page.fire("pointermove", { ...input("pointermove"), button: 2 });
    page.fire("pointerup", input("pointerup"));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toHaveBeenCalledWith([0, 3]);
  });

  it("gives up when nothing has come for the stall time, each key or button starting it again", async () => {
    const page = load();
    const done = vi.fn();
    void page.api.__inputReached(3, 0, 1, 500).then(done);
    await vi.advanceTimersByTimeAsync(400);
    page.fire("keyup", input("keyup"));
    await vi.advanceTimersByTimeAsync(400);
    page.fire("pointerdown", input("pointerdown"));
    await vi.advanceTimersByTimeAsync(400);
    expect(done).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(100);
    expect(done).toHaveBeenCalledWith([1, 1]);
  });
});

describe("the page's object and links", () => {
  it("is frozen, cannot be replaced, and a second run leaves it as it was", () => {
    const page = load();
    expect(page.api.label).toBe("projection");
    expect(Object.isFrozen(page.api)).toBe(true);
    expect(Object.keys(page.api)).toEqual(["invoke", "listen", "unlisten", "emit", "convertFileSrc", "convertMediaSrc", "label"]);
    expect(() => {
      page.window.__TESSIVO__ = {};
    }).toThrow(TypeError);
    page.rerun();
    expect(page.window.__TESSIVO__).toBe(page.api);
    expect(page.api.convertFileSrc("/dados/a b/ç.png")).toBe("tessivo-file://localhost/dados/a%20b/%C3%A7.png");
  });

  it("names a recording on the media server, or on the file scheme when the server did not start", () => {
    expect(load().api.convertMediaSrc("/dados/audio_cache/a b#?.mp3")).toBe(
      "http://127.0.0.1:4321/t0k3n/dados/audio_cache/a%20b%23%3F.mp3",
    );
    expect(load({ media: "" }).api.convertMediaSrc("/dados/a.mp3")).toBe("tessivo-file://localhost/dados/a.mp3");
  });

  it.each([
    ["a new-window web link", { href: "https://exemplo.org/x", target: "_blank" }, {}, true],
    ["a web link with Ctrl", { href: "https://exemplo.org/x" }, { ctrlKey: true }, true],
    ["a mail link in a new window", { href: "mailto:a@b.org", target: "_blank" }, {}, true],
    ["a plain web link", { href: "https://exemplo.org/x" }, {}, false],
    ["a page route in a new window", { href: "tessivo://localhost/louvores", target: "_blank" }, {}, false],
    ["a middle click", { href: "https://exemplo.org/x", target: "_blank" }, { button: 1 }, false],
    ["a click already handled", { href: "https://exemplo.org/x", target: "_blank" }, { defaultPrevented: true }, false],
  ])("%s goes to the system's handler: %s", async (_name, link, click, opens) => {
    const page = load();
    const a = document.createElement("a");
    Object.assign(a, link);
    const span = a.appendChild(document.createElement("span"));
    const preventDefault = vi.fn();
    page.fire("click", { defaultPrevented: false, button: 0, metaKey: false, altKey: false, ctrlKey: false, shiftKey: false, target: span, preventDefault, ...click });
    await settle();
    const opened = page.posted.filter((m) => m.cmd === "plugin:opener|open_url").map((m) => m.args.url);
    expect(opened).toEqual(opens ? [new URL(link.href).href] : []);
    expect(preventDefault).toHaveBeenCalledTimes(opens ? 1 : 0);
  });
});
