import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { createElement } from "react";
import { deferred, installFakeNative, type FakeNative } from "../test/fake-native";
import { installFakeFonts } from "../test/fake-fonts";
import type { SlidePayload } from "./payload";

let native: FakeNative;
let view: typeof import("./ProjectionView");
let urls: number;

beforeEach(async () => {
  vi.resetModules();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  native = installFakeNative();
  urls = 0;
  URL.createObjectURL = vi.fn(() => `blob:${++urls}`);
  URL.revokeObjectURL = vi.fn();
  view = await import("./ProjectionView");
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__TESSIVO__;
});

// Two animation frames: a page that draws acknowledges a slide once the frame with it is drawn.
const frames = () => act(() => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));

async function mount(initial: SlidePayload | null = null) {
  native.on("get_current_slide", () => initial);
  render(createElement(view.ProjectionView));
  await act(() => new Promise((r) => setTimeout(r, 0)));
}

async function send(payload: SlidePayload) {
  await act(async () => native.fire("update_projection", payload));
  await frames();
}

const emitted = (event: string) => (native.emit as ReturnType<typeof vi.fn>).mock.calls.filter((c) => c[0] === event).map((c) => c[1]);
const boxStyle = (id: string) => {
  const s = screen.getByTestId(id).style;
  return [s.top, s.left, s.width, s.height].join(" ");
};

describe("start-up", () => {
  it("subscribes to update_projection before it reads the current slide, and draws it", async () => {
    await mount({ title: "Santo", content: "SANTO", item_type: "song" });
    expect((native.listen as ReturnType<typeof vi.fn>).mock.invocationCallOrder[0]).toBeLessThan(
      (native.invoke as ReturnType<typeof vi.fn>).mock.invocationCallOrder[0],
    );
    expect(screen.getByTestId("projection-title").textContent).toBe("Santo");
  });

  // The ready timer on a fake clock, the frames on the page's own: the timer fires exactly when it is due.
  const fakeClock = () => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  const readyTimerDue = () => act(() => vi.advanceTimersByTimeAsync(view.READY_FALLBACK_MS));
  const mountOnFakeClock = async () => {
    native.on("get_current_slide", () => null);
    render(createElement(view.ProjectionView));
    await act(() => vi.advanceTimersByTimeAsync(0));
  };

  it("sends projection-ready once, even when the second frame and the 200 ms timer both fire", async () => {
    fakeClock();
    await mountOnFakeClock();
    await frames();
    await readyTimerDue();
    expect(emitted("projection-ready")).toEqual([{}]);
  });

  it.each([
    ["hidden", 1],
    ["visible", 0],
  ])("a %s page without frames says ready at once only when hidden (%i before the timer)", async (state, atOnce) => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
    const frames = vi.spyOn(window, "requestAnimationFrame").mockImplementation(() => 0);
    try {
      fakeClock();
      await mountOnFakeClock();
      await act(() => vi.advanceTimersByTimeAsync(view.READY_FALLBACK_MS - 1));
      expect(emitted("projection-ready")).toHaveLength(atOnce);
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(emitted("projection-ready")).toEqual([{}]);
    } finally {
      frames.mockRestore();
      delete (document as { visibilityState?: unknown }).visibilityState;
    }
  });

  it("a failed initial read is reported and the page still says ready", async () => {
    fakeClock();
    native.on("get_current_slide", () => {
      throw "Failed to lock state";
    });
    render(createElement(view.ProjectionView));
    await act(() => vi.advanceTimersByTimeAsync(0));
    await readyTimerDue();
    expect(JSON.parse(native.callsOf("track_event")[0].payload as string).source).toBe("projection.initialSlide");
    expect(emitted("projection-ready")).toHaveLength(1);
  });
});

describe("paint acknowledgement and keys", () => {
  it("acknowledges token 0 and sends nothing without a token", async () => {
    await mount();
    await send({ title: "", content: "A", item_type: "song", token: 0 });
    await send({ title: "", content: "B", item_type: "song" });
    await send({ title: "", content: "C", item_type: "song", token: 7 });
    expect(emitted("projection-painted")).toEqual([{ token: 0 }, { token: 7 }]);
  });

  it("forwards every repeat of a navigation key and leaves other keys alone", async () => {
    await mount();
    const press = (key: string, repeat = false) => {
      const event = new KeyboardEvent("keydown", { key, repeat, cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect([press("ArrowRight"), press("ArrowRight", true), press("ArrowRight", true)]).toEqual([true, true, true]);
    expect(press("a")).toBe(false);
    expect(press(" ")).toBe(true);
    expect(emitted("projection-key-press")).toEqual([{ key: "ArrowRight" }, { key: "ArrowRight" }, { key: "ArrowRight" }, { key: " " }]);
  });

  it("forwards F5 and F10 with their default action (a reload of the projection page) prevented", async () => {
    await mount();
    const press = (key: string) => {
      const event = new KeyboardEvent("keydown", { key, cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect([press("F5"), press("F10")]).toEqual([true, true]);
    expect(emitted("projection-key-press")).toEqual([{ key: "F5" }, { key: "F10" }]);
  });
});

describe("drawing", () => {
  it.each<[string, SlidePayload, string | null, string]>([
    ["a titled song slide without areas", { title: "T", content: "X", item_type: "song" }, "0% 0% 100% 11%", "11% 0% 100% 89%"],
    ["a song slide without title", { title: "", content: "X", item_type: "song" }, null, "0% 0% 100% 100%"],
    [
      "a song slide with its own areas",
      { title: "T", content: "X", item_type: "song", title_area: { top: 0, left: 0, width: 100, height: 15 }, content_area: { top: 15, left: 0, width: 100, height: 85 } },
      "0% 0% 100% 15%",
      "15% 0% 100% 85%",
    ],
    ["a Bible slide", { title: "João 3:16", content: "X", item_type: "bible" }, "0% 0% 100% 11%", "11% 0% 100% 89%"],
    ["an empty item with a title", { title: "T", content: "", item_type: "empty" }, null, "0% 0% 100% 100%"],
    [
      "a Bible slide without title in its own content area",
      { title: "", content: "X", item_type: "bible", content_area: { top: 1, left: 2, width: 3, height: 4 }, bible_content_area: { top: 20, left: 0, width: 100, height: 80 } },
      null,
      "20% 0% 100% 80%",
    ],
    ["a titled song in subtitle mode uses the lyrics area", { title: "T", content: "X", item_type: "song", projection_mode: "subtitle" }, null, "0% 0% 100% 100%"],
  ])("%s", async (_name, payload, title, text) => {
    await mount();
    await send(payload);
    expect(title === null ? screen.queryByTestId("projection-title") : boxStyle("projection-title")).toBe(title);
    expect(boxStyle("projection-text")).toBe(text);
  });

  it("subtitle mode: green screen, no picture, no title, the given size", async () => {
    await mount();
    await send({ title: "T", content: "LINHA", item_type: "song", projection_mode: "subtitle", lyrics_size: 50, background: "/backgrounds/bg-song.png" });
    expect(screen.getByTestId("projection-slide").style.background).toBe("rgb(0, 255, 0)");
    expect(screen.queryByTestId("projection-background")).toBeNull();
    expect(screen.queryByTestId("projection-title")).toBeNull();
    expect(screen.getByTestId("projection-text").style.fontSize).toBe("50px");
  });

  it("subtitle mode on a Bible item draws the normal Bible slide", async () => {
    await mount();
    await send({ title: "Sl 23:1", content: "O Senhor", item_type: "bible", projection_mode: "subtitle" });
    expect(screen.getByTestId("projection-slide").style.background).toBe("rgb(0, 0, 0)");
    expect(screen.getByTestId("projection-title")).toBeTruthy();
  });

  it("a built-in background is used unchanged, a file path through the file scheme", async () => {
    await mount();
    await send({ title: "", content: "", item_type: "song", background: "/backgrounds/bg-song.png" });
    expect(screen.getByTestId("projection-background").style.backgroundImage).toBe('url("/backgrounds/bg-song.png")');
    await send({ title: "", content: "", item_type: "song", background: "/dados/bg.png" });
    expect(screen.getByTestId("projection-background").style.backgroundImage).toBe('url("tessivo-file://localhost/dados/bg.png")');
  });

  it.each([
    ["an unknown position is centred", "middle", { alignItems: "center", justifyContent: "center", paddingTop: "" }],
    ["top-right", "top-right", { alignItems: "flex-start", justifyContent: "flex-end", paddingTop: "8%", paddingRight: "5%" }],
  ])("clock: %s", async (_name, position, style) => {
    await mount();
    await send({ title: "", content: "10:30", item_type: "clock", clock_position: position, is_finished: true });
    expect(screen.getByTestId("projection-clock-place").style).toMatchObject(style);
    expect(screen.getByText("10:30").className).toBe("clock-pulse");
  });
});

describe("pictures", () => {
  const picture = (path: string): SlidePayload => ({ title: "", content: "", item_type: "image", is_image: true, image_path: path });

  it("reading a 21st distinct picture evicts the first; a cached one is not read again", async () => {
    native.on("plugin:fs|read_file", () => [1, 2, 3]);
    await mount();
    for (let i = 1; i <= 21; i++) {
      await send(picture(`/img/${i}.png`));
      await act(() => new Promise((r) => setTimeout(r, 0)));
    }
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:1");
    const reads = native.callsOf("plugin:fs|read_file").length;
    await send(picture("/img/21.png"));
    await send(picture("/img/5.png"));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(native.callsOf("plugin:fs|read_file")).toHaveLength(reads);
    expect((screen.getByTestId("projection-image").querySelector("img") as HTMLImageElement).src).toBe("blob:5");
  });

  it("a slow earlier read never replaces the current picture", async () => {
    const slow = deferred<number[]>();
    native.on("plugin:fs|read_file", (args) => (args.path === "/img/old.png" ? slow.promise : [9]));
    await mount();
    await send(picture("/img/old.png"));
    await send(picture("/img/new.png"));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    await act(async () => slow.resolve([1]));
    const img = screen.getByTestId("projection-image").querySelector("img") as HTMLImageElement;
    expect(img.src).toBe("blob:1");
    expect(native.callsOf("plugin:fs|read_file").map((a) => a.path)).toEqual(["/img/old.png", "/img/new.png"]);
  });

  it("a picture that cannot be read is reported and the black slide drawn", async () => {
    native.on("plugin:fs|read_file", () => {
      throw "forbidden path";
    });
    await mount();
    await send(picture("/fora/x.png"));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(screen.getByTestId("projection-slide")).toBeTruthy();
    expect(JSON.parse(native.callsOf("track_event")[0].payload as string).source).toBe("projection.galleryImage");
  });

  it.each([
    ["held by the cache", true],
    ["read from its file", false],
  ])("a picture %s is in the document when its slide is acknowledged", async (_name, held) => {
    const read = deferred<number[]>();
    native.on("plugin:fs|read_file", (args) => (args.path === "/img/b.png" && !held ? read.promise : [1]));
    let shownAtAck: string | null | undefined;
    native.emit = vi.fn(async (event: string) => {
      if (event === "projection-painted") shownAtAck = document.querySelector("[data-testid=projection-image] img")?.getAttribute("src");
    });
    await mount();
    if (held) {
      await send(picture("/img/b.png"));
      await act(() => new Promise((r) => setTimeout(r, 0)));
    }
    await send(picture("/img/a.png"));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    const src = (path: string) => (held ? { "/img/b.png": "blob:1", "/img/a.png": "blob:2" } : { "/img/a.png": "blob:1", "/img/b.png": "blob:2" })[path];

    await send({ ...picture("/img/b.png"), token: 7 });
    if (!held) {
      expect(native.emit).not.toHaveBeenCalledWith("projection-painted", expect.anything());
      await act(async () => read.resolve([2]));
      await frames();
    }
    expect(emitted("projection-painted")).toEqual([{ token: 7 }]);
    expect(shownAtAck).toBe(src("/img/b.png"));
    expect(native.callsOf("plugin:fs|read_file").map((a) => a.path)).toEqual(held ? ["/img/b.png", "/img/a.png"] : ["/img/a.png", "/img/b.png"]);
  });

  it("leaving the page revokes every cached picture", async () => {
    native.on("plugin:fs|read_file", () => [1]);
    await mount();
    await send(picture("/img/a.png"));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    cleanup();
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:1");
  });
});

describe("start-up order and acknowledgements", () => {
  it("reads the current slide only once the update_projection listener is in place", async () => {
    const registered = deferred<number>();
    native.listen = vi.fn(() => registered.promise);
    await mount();
    expect(native.callsOf("get_current_slide")).toHaveLength(0);
    await act(async () => registered.resolve(4));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(native.callsOf("get_current_slide")).toHaveLength(1);
  });

  it("a page left before its listener is in place removes it and reads nothing", async () => {
    const registered = deferred<number>();
    native.listen = vi.fn(() => registered.promise);
    await mount();
    cleanup();
    await act(async () => registered.resolve(3));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(native.unlisten).toHaveBeenCalledWith("update_projection", 3);
    expect(native.callsOf("get_current_slide")).toHaveLength(0);
  });

  it.each<[string, SlidePayload | null, unknown[]]>([
    ["an initial slide with token 5", { title: "A", content: "B", item_type: "song", token: 5 }, [{ token: 5 }]],
    ["an initial slide without token", { title: "A", content: "B", item_type: "song" }, []],
    ["no initial slide", null, []],
  ])("%s: painted acknowledgements", async (_name, initial, expected) => {
    await mount(initial);
    await frames();
    expect(emitted("projection-painted")).toEqual(expected);
  });

  // Veiled, the window's page draws: the window is uncovered only once the frame with the slide is drawn, never
  // with the previous one. Hidden, it draws nothing before it is shown: the answer cannot wait for a frame.
  it.each([
    ["visible", 0, [{ token: 4 }]],
    ["hidden", 1, [{ token: 4 }]],
  ])("a %s page acknowledges %i times before its frames, and once in all", async (state, atOnce, expected) => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
    const held: FrameRequestCallback[] = [];
    const spy = vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => held.push(callback));
    try {
      await mount();
      await act(async () => native.fire("update_projection", { title: "", content: "NOVA", item_type: "song", token: 4 }));
      expect(emitted("projection-painted")).toHaveLength(atOnce);
      // The first frame is the one being drawn: still no answer from a visible page.
      for (let round = 0; round < 2; round++) {
        if (state === "visible" && round === 1) expect(emitted("projection-painted")).toHaveLength(0);
        await act(async () => held.splice(0).forEach((callback) => callback(0)));
      }
      expect(emitted("projection-painted")).toEqual(expected);
    } finally {
      spy.mockRestore();
      delete (document as { visibilityState?: unknown }).visibilityState;
    }
  });

  it("acknowledges with the new slide already in the document", async () => {
    let shown = "";
    native.emit = vi.fn(async (event: string) => {
      if (event === "projection-painted") shown = document.body.textContent ?? "";
    });
    await mount();
    await send({ title: "", content: "LINHA NOVA", item_type: "song", token: 12 });
    expect(shown).toContain("LINHA NOVA");
  });

  it("a key that cannot be forwarded is reported as projection.keyEmit", async () => {
    await mount();
    native.emit = vi.fn(async () => {
      throw "canal fechado";
    });
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "PageDown", cancelable: true }));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    const reports = native.callsOf("track_event").map((a) => JSON.parse(a.payload as string));
    expect(reports).toEqual([{ source: "projection.keyEmit", message: "canal fechado" }]);
  });
});

describe("clock picture and slide text", () => {
  it("the clock background is read once and removed when a payload has none", async () => {
    native.on("plugin:fs|read_file", () => new Uint8Array([1]));
    await mount();
    const clock = (bg: string | null): SlidePayload => ({ title: "", content: "10:00", item_type: "clock", clock_background: bg });
    const img = () => screen.getByTestId("projection-clock").querySelector("img");
    await send(clock("/dados/clock-bg.png"));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    await send(clock("/dados/clock-bg.png"));
    expect(img()?.getAttribute("src")).toBe("blob:1");
    await send(clock(null));
    expect(img()).toBeNull();
    expect(native.callsOf("plugin:fs|read_file")).toHaveLength(1);
  });

  it("a clock background replaced under the same file name is read again by its new version", async () => {
    native.on("plugin:fs|read_file", () => new Uint8Array([1]));
    await mount();
    const clock = (bg: string): SlidePayload => ({ title: "", content: "10:00", item_type: "clock", clock_background: bg });
    const img = () => screen.getByTestId("projection-clock").querySelector("img");
    await send(clock("/dados/clock-bg.png#v=1000"));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(img()?.getAttribute("src")).toBe("blob:1");
    await send(clock("/dados/clock-bg.png#v=2000"));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(img()?.getAttribute("src")).toBe("blob:2");
    expect(native.callsOf("plugin:fs|read_file")).toEqual([{ path: "/dados/clock-bg.png" }, { path: "/dados/clock-bg.png" }]);
  });

  it("a stanza of 2,600 lines: only the lines its box holds at 8 px are in the page, the first ones and …; more when the box grows", async () => {
    // jsdom lays nothing out: the text box is as high as `height`, with 2 px of padding.
    let height = 918;
    const clientHeight = Object.getOwnPropertyDescriptor(Element.prototype, "clientHeight")!;
    Object.defineProperty(HTMLElement.prototype, "clientHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return this.dataset.testid === "projection-text" ? height : 0;
      },
    });
    try {
      await mount();
      const lines = (count: number) => Array.from({ length: count }, (_, i) => `LINHA ${i + 1}`).join("<br />");
      const shown = () => screen.getByTestId("projection-text").innerHTML.split(/<br\s*\/?>/);
      const room = (h: number) => (h - 4) / (8 * 1.375);
      await send({ title: "", content: lines(2600), item_type: "song", lyrics_size: 72 });
      for (const h of [918, 1836]) {
        height = h;
        await act(async () => window.dispatchEvent(new Event("resize")));
        const drawn = shown();
        expect(drawn.length).toBeLessThanOrEqual(room(h));
        expect(drawn.length).toBeGreaterThan(room(h) - 1);
        expect(drawn[0]).toContain("LINHA 1");
        expect(drawn.at(-1)).toContain("…");
        expect(drawn.at(-2)).toContain(`LINHA ${drawn.length - 1}`);
        // The whole stanza overflows at every size: the fit's smallest.
        expect(screen.getByTestId("projection-text").style.fontSize).toBe("8px");
      }
      // A stanza the box holds is drawn whole.
      await send({ title: "", content: lines(100), item_type: "song", lyrics_size: 72 });
      expect(shown()).toHaveLength(100);
      expect(screen.getByTestId("projection-text").style.fontSize).toBe("72px");
      expect(shown().at(-1)).toContain("LINHA 100");
    } finally {
      delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
      Object.defineProperty(Element.prototype, "clientHeight", clientHeight);
    }
  });

  it("the title is drawn as plain text, the content as slide HTML", async () => {
    await mount();
    await send({ title: "<b>Luz</b>", content: '<span class="text-yellow-400 font-bold italic">(BIS)</span>', item_type: "song" });
    expect(screen.getByTestId("projection-title").textContent).toBe("<b>Luz</b>");
    expect(screen.getByTestId("projection-text").querySelector("span.text-yellow-400")?.textContent).toBe("(BIS)");
  });
});

describe("font faces", () => {
  const INTER_BOLD = "700 16px 'Inter', sans-serif";
  const song = (content: string, token?: number): SlidePayload => ({ title: "", content, item_type: "song", lyrics_font: "Inter", lyrics_weight: "bold", token });

  it("a slide whose face is still loading is answered once the face is in, with the slide refitted and the one sent", async () => {
    const fonts = installFakeFonts();
    let shownAtAck = "";
    native.emit = vi.fn(async (event: string) => {
      if (event === "projection-painted") shownAtAck = screen.getByTestId("projection-text").textContent ?? "";
    });
    try {
      await mount();
      await send(song("PRIMEIRA", 1));
      expect(fonts.asked).toEqual([INTER_BOLD]);
      expect(native.emit).not.toHaveBeenCalledWith("projection-painted", expect.anything());
      const fits = vi.spyOn(HTMLElement.prototype, "scrollHeight", "get");
      await act(() => fonts.finish(INTER_BOLD));
      await frames();
      expect(fits).toHaveBeenCalled();
      fits.mockRestore();
      expect(emitted("projection-painted")).toEqual([{ token: 1 }]);
      expect(shownAtAck).toBe("PRIMEIRA");
      // Loaded now: the next slide in the face is answered without waiting, in order.
      await send(song("SEGUNDA", 2));
      expect(emitted("projection-painted")).toEqual([{ token: 1 }, { token: 2 }]);
      expect(fonts.asked).toHaveLength(1);
    } finally {
      fonts.remove();
    }
  });

  it("a face that fails to load is waited for once: the slide is answered, drawn in the fallback", async () => {
    const fonts = installFakeFonts();
    try {
      await mount();
      await send(song("A", 1));
      await act(() => fonts.finish(INTER_BOLD, false));
      await frames();
      await send(song("B", 2));
      expect(emitted("projection-painted")).toEqual([{ token: 1 }, { token: 2 }]);
      expect(fonts.asked).toEqual([INTER_BOLD]);
    } finally {
      fonts.remove();
    }
  });

  it("a newer slide sent while a face loads is the one answered and shown; the older is never answered", async () => {
    const fonts = installFakeFonts();
    try {
      await mount();
      await send(song("VELHA", 1));
      await send({ ...song("NOVA", 2), lyrics_font: "Lato" });
      await act(() => fonts.finish(INTER_BOLD));
      await act(() => fonts.finish("700 16px 'Lato', sans-serif"));
      await frames();
      expect(emitted("projection-painted")).toEqual([{ token: 2 }]);
      expect(screen.getByTestId("projection-text").textContent).toBe("NOVA");
    } finally {
      fonts.remove();
    }
  });

  it("the blank slide loads the faces its fonts name and draws no text; the first slide then needs no wait", async () => {
    const fonts = installFakeFonts();
    try {
      await mount({ title: "", content: "", item_type: "empty", title_font: "Montserrat", title_weight: "black", lyrics_font: "Inter", lyrics_weight: "bold" });
      expect(fonts.asked).toEqual(["900 16px 'Montserrat', sans-serif", INTER_BOLD]);
      expect(screen.getByTestId("projection-text").textContent).toBe("");
      expect(screen.queryByTestId("projection-title")).toBeNull();
      await act(() => fonts.finish(INTER_BOLD));
      await send(song("LOGO", 3));
      expect(emitted("projection-painted")).toEqual([{ token: 3 }]);
    } finally {
      fonts.remove();
    }
  });
});

describe("warm-up of the prepared window", () => {
  // The prepared window's blank names the song fonts; a blank the operator projects names none.
  const blank = (token?: number): SlidePayload => ({ title: "", content: "", item_type: "empty", lyrics_font: "Inter", lyrics_weight: "bold", background: "/backgrounds/bg-song.png", token });
  const song = (content: string, token: number): SlidePayload => ({ title: "Santo", content, item_type: "song", lyrics_font: "Inter", lyrics_weight: "bold", token });
  const shownText = () => [screen.queryByTestId("projection-title")?.textContent ?? "", screen.queryByTestId("projection-text")?.textContent ?? ""];
  // Every text the page puts into the document from now on (until the test ends).
  const observers: MutationObserver[] = [];
  afterEach(() => observers.splice(0).forEach((o) => o.disconnect()));
  function watchTexts(): string[] {
    const seen: string[] = [];
    const observer = new MutationObserver(() => seen.push(shownText().join(" | ")));
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    observers.push(observer);
    return seen;
  }
  const warmUpText = () => {
    const w = view.warmUpSlide(blank());
    return [w.title ?? "", (w.content ?? "").replace(/<br>/g, "")];
  };

  it("the prepared blank draws the warm-up for its frames, then the blank again; nothing of it is answered", async () => {
    await mount(blank(4));
    expect(shownText()).toEqual(warmUpText());
    await frames();
    expect(shownText()).toEqual(["", ""]);
    expect(emitted("projection-painted")).toEqual([{ token: 4 }]);
    // Once only: the blank sent again draws no warm-up.
    const seen = watchTexts();
    await send(blank(5));
    await frames();
    expect(seen.filter((t) => t !== " | ")).toEqual([]);
  });

  it("a slide that comes during the warm-up is drawn at once, answered with its text, and the warm-up never comes back", async () => {
    let shownAtAck: string[] = [];
    native.emit = vi.fn(async (event: string) => {
      if (event === "projection-painted") shownAtAck = shownText();
    });
    await mount(blank());
    expect(shownText()).toEqual(warmUpText());
    const seen = watchTexts();
    await act(async () => native.fire("update_projection", song("LOUVAI", 9)));
    expect(shownText()).toEqual(["Santo", "LOUVAI"]);
    await frames();
    await frames();
    expect(shownAtAck).toEqual(["Santo", "LOUVAI"]);
    expect(seen.filter((t) => t !== "Santo | LOUVAI")).toEqual([]);
    expect(shownText()).toEqual(["Santo", "LOUVAI"]);
  });

  it.each<[string, SlidePayload[], string]>([
    ["a blank naming no fonts (the operator's)", [{ title: "", content: "", item_type: "empty" }], "visible"],
    ["the blank after a real slide", [song("A", 1), blank(2)], "visible"],
    ["a hidden page (no veil: nothing it would draw)", [blank(1)], "hidden"],
  ])("no warm-up for %s", async (_name, payloads, state) => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
    try {
      const seen = watchTexts();
      await mount();
      for (const p of payloads) await send(p);
      await frames();
      expect(seen.some((t) => t.includes(warmUpText()[1]))).toBe(false);
    } finally {
      delete (document as { visibilityState?: unknown }).visibilityState;
    }
  });

  it("waits for the blank's faces, so the warm-up is drawn in them", async () => {
    const fonts = installFakeFonts();
    try {
      await mount(blank());
      expect(shownText()).toEqual(["", ""]);
      await act(() => fonts.finish("700 16px 'Inter', sans-serif"));
      expect(shownText()).toEqual(warmUpText());
      await frames();
      expect(shownText()).toEqual(["", ""]);
    } finally {
      fonts.remove();
    }
  });
});
