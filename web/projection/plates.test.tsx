import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { createElement } from "react";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { installFakeNative, type FakeNative } from "../test/fake-native";
import type { SlidePayload } from "./payload";
import { Plates, layoutSignature, plateFor, plateKey, readShadows, type Plate } from "./plates";
import { pieceBox } from "./plate-paint";

// The page's own rules for the shadowed text and for a slide shown with its plate, out of its style sheet.
function pageRules(): string {
  const css = readFileSync(join(process.cwd(), "index.css"), "utf8");
  const shadow = /@utility projection-shadow-drop\s*\{([^}]*)\}/.exec(css)![1];
  const plated = /\[data-plated\][^{]*\{[^}]*\}/.exec(css)![0];
  // With Tailwind's own utility the lyrics are drawn by.
  return `.projection-shadow-drop {${shadow}} ${plated} .uppercase { text-transform: uppercase; }`;
}

describe("readShadows", () => {
  it.each([
    ["none", []],
    ["", []],
    ["rgba(0, 0, 0, 0.9) 2px 2px 8px", [{ color: "rgba(0, 0, 0, 0.9)", x: 2, y: 2, blur: 8 }]],
    [
      "rgba(0, 0, 0, 0.9) 2px 2px 8px, rgba(0, 0, 0, 0.5) 0px 0px 20px, rgba(0, 0, 0, 0.15) 0px 25px 25px",
      [
        { color: "rgba(0, 0, 0, 0.9)", x: 2, y: 2, blur: 8 },
        { color: "rgba(0, 0, 0, 0.5)", x: 0, y: 0, blur: 20 },
        { color: "rgba(0, 0, 0, 0.15)", x: 0, y: 25, blur: 25 },
      ],
    ],
    ["rgb(0, 0, 0) -2px -2px", [{ color: "rgb(0, 0, 0)", x: -2, y: -2, blur: 0 }]],
    ["#000000e6 2px 2px 8px", [{ color: "#000000e6", x: 2, y: 2, blur: 8 }]],
    ["0 0 20px #00000080", [{ color: "#00000080", x: 0, y: 0, blur: 20 }]],
    ["2px 2px 8px black, 0px 25px 25px rgba(0, 0, 0, 0.15)", [{ color: "black", x: 2, y: 2, blur: 8 }, { color: "rgba(0, 0, 0, 0.15)", x: 0, y: 25, blur: 25 }]],
  ])("%j", (css, shadows) => {
    expect(readShadows(css)).toEqual(shadows);
  });
});

describe("where a plate's piece lies", () => {
  const shadows = readShadows("rgba(0, 0, 0, 0.9) 2px 2px 8px, rgba(0, 0, 0, 0.5) 0px 0px 20px, rgba(0, 0, 0, 0.15) 0px 25px 25px");
  const glyph = { text: "A", font: "700 80px Inter", left: 500, top: 400, right: 560, bottom: 480 };
  const slide = { left: 0, top: 0, right: 1920, bottom: 1080 };
  it.each([
    // Three sigmas of each blur past its offset, and two pixels: the drop shadow reaches 65 px below the
    // letters, only the 20 px halo's 32 above them and beside them the drop shadow's blur.
    ["a glyph in the open", [glyph], slide, { left: 460, top: 368, right: 600, bottom: 545 }],
    ["two lines", [glyph, { ...glyph, top: 500, bottom: 580, left: 300, right: 340 }], slide, { left: 260, top: 368, right: 600, bottom: 645 }],
    ["cut by its clip", [glyph], { left: 480, top: 0, right: 1920, bottom: 500 }, { left: 480, top: 368, right: 600, bottom: 500 }],
    ["below the slide, its halo too", [{ ...glyph, top: 1200, bottom: 1280 }], slide, null],
    ["just below it: its halo shows", [{ ...glyph, top: 1100, bottom: 1180 }], slide, { left: 460, top: 1068, right: 600, bottom: 1080 }],
  ])("%s", (_name, glyphs, clip, box) => {
    expect(pieceBox({ glyphs, shadows, clip }, 1920, 1080)).toEqual(box);
  });
});

describe("Plates within their budget", () => {
  const plate = (name: string, bytes: number) => {
    const image = new Image();
    image.src = `blob:${name}`;
    return { pieces: [{ url: `blob:${name}`, image, box: { left: 0, top: 0, right: 1, bottom: 1 } }], bytes } as Plate;
  };
  beforeEach(() => {
    URL.revokeObjectURL = vi.fn();
  });

  it("makes room from slides no longer wanted (oldest first), then the least wanted, never the one on the wall", () => {
    const plates = new Plates(100);
    plates.want(["a", "b", "c"]);
    for (const k of ["a", "b", "c"]) expect(plates.put(k, "s", plate(k, 30))).toBe(true);
    expect(plates.find("a", "other layout")).toBeNull();
    expect(plates.find("a", "s")).not.toBeNull();
    // The wall moves on: "a" is shown, "b" no longer wanted, "d" and "e" named first.
    plates.wear("a");
    plates.want(["d", "e", "c"]);
    expect(plates.put("d", "s", plate("d", 30))).toBe(true);
    expect([..."abcd"].filter((k) => plates.has(k))).toEqual(["a", "c", "d"]);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:b");
    // "e" is wanted more than "c": "c" goes. Nothing can make room for a plate larger than the rest.
    expect(plates.put("e", "s", plate("e", 30))).toBe(true);
    expect([..."acde"].filter((k) => plates.has(k))).toEqual(["a", "d", "e"]);
    expect(plates.fits("c", 30)).toBe(false);
    const big = plate("big", 50);
    expect(plates.put("c", "s", big)).toBe(false);
    expect(big.pieces[0].image.hasAttribute("src")).toBe(false);
    expect(plates.bytes).toBe(90);
    // Once "a" is off the wall and unwanted it is the first to go.
    plates.wear(null);
    plates.want(["x", "d", "e"]);
    expect(plates.put("x", "s", plate("x", 40))).toBe(true);
    expect([..."adex"].filter((k) => plates.has(k))).toEqual(["d", "e", "x"]);
    plates.clear();
    expect(plates.bytes).toBe(0);
    expect(URL.revokeObjectURL).toHaveBeenCalledTimes(7);
  });

  it("keeps the hint's order, not the plates' age", () => {
    const plates = new Plates(60);
    plates.want(["p", "q"]);
    plates.put("p", "s", plate("p", 30));
    plates.put("q", "s", plate("q", 30));
    plates.want(["r", "p", "q"]);
    expect(plates.put("r", "s", plate("r", 30))).toBe(true);
    expect([..."pqr"].filter((k) => plates.has(k))).toEqual(["p", "r"]);
  });
});

describe("what the page remembers of slides refused", () => {
  it("names, not payloads, and only the last so many", async () => {
    const { RecentKeys } = await import("./PreparedSlides");
    const long: SlidePayload = { item_type: "song", content: "Estrofe longa<br>".repeat(5000) };
    expect(plateKey(long, 1)!.length).toBeLessThan(16);
    expect(plateKey(long, 1)).not.toBe(plateKey({ ...long, content: long.content + "!" }, 1));
    const kept = new RecentKeys(2);
    for (const k of ["a", "b", "a", "c"]) kept.set(k, true);
    expect(["a", "b", "c"].map((k) => kept.has(k))).toEqual([true, false, true]);
  });
});

describe("slides drawn ahead on the projection page", () => {
  let native: FakeNative;
  let view: typeof import("./ProjectionView");
  // What the 2D contexts were asked to draw: each glyph, and each shadow with the drawing it casts.
  let drawn: ({ glyph: string; x: number; y: number; font: string } | { shadow: { color: string; x: number; y: number; blur: number } })[];
  let reads: number;
  let faceLoaded: (font: string) => boolean;
  // The boxes of a range of text: one per letter, 40 px apart, unless a test lays them out itself.
  let boxesOf: (text: string, at: number) => DOMRect[];
  const restore: (() => void)[] = [];

  // The engine's pieces jsdom lacks: a laid-out glyph box, a 2D canvas, a picture that decodes.
  function fakeEngine() {
    const style = document.createElement("style");
    style.textContent = pageRules();
    document.head.appendChild(style);
    Object.defineProperty(document, "fonts", {
      configurable: true,
      value: { check: (font: string) => faceLoaded(font), addEventListener() {}, removeEventListener() {} },
    });
    Object.defineProperty(Range.prototype, "getClientRects", {
      configurable: true,
      value(this: Range) {
        reads++;
        return boxesOf((this.startContainer as Text).data, this.startOffset);
      },
    });
    const context = () => {
      const c = {
        font: "",
        shadowColor: "",
        shadowBlur: 0,
        shadowOffsetX: 0,
        shadowOffsetY: 0,
        setTransform() {},
        fillText: (glyph: string, x: number, y: number) => drawn.push({ glyph, x, y, font: c.font }),
        measureText: () => ({ fontBoundingBoxAscent: 60 }),
        save() {},
        restore() {},
        beginPath() {},
        rect() {},
        clip() {},
        drawImage: () => drawn.push({ shadow: { color: c.shadowColor, x: c.shadowOffsetX, y: c.shadowOffsetY, blur: c.shadowBlur } }),
      };
      return c;
    };
    const contexts = new WeakMap<HTMLCanvasElement, ReturnType<typeof context>>();
    const boxes = vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(() => new DOMRect(0, 0, 1920, 1080));
    const getContext = vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(function (this: HTMLCanvasElement) {
      if (!contexts.has(this)) contexts.set(this, context());
      return contexts.get(this) as unknown as CanvasRenderingContext2D;
    } as unknown as typeof HTMLCanvasElement.prototype.getContext);
    const toBlob = vi.spyOn(HTMLCanvasElement.prototype, "toBlob").mockImplementation((done: BlobCallback) => done(new Blob(["plate"])));
    Object.defineProperty(HTMLImageElement.prototype, "decode", { configurable: true, value: () => Promise.resolve() });
    restore.push(() => {
      style.remove();
      delete (Range.prototype as { getClientRects?: unknown }).getClientRects;
      getContext.mockRestore();
      boxes.mockRestore();
      toBlob.mockRestore();
      delete (HTMLImageElement.prototype as { decode?: unknown }).decode;
      delete (document as { fonts?: unknown }).fonts;
    });
  }

  beforeEach(async () => {
    vi.resetModules();
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    native = installFakeNative();
    let urls = 0;
    URL.createObjectURL = vi.fn(() => `blob:${++urls}`);
    URL.revokeObjectURL = vi.fn();
    drawn = [];
    reads = 0;
    faceLoaded = () => true;
    boxesOf = (_text, at) => [new DOMRect(100 + 40 * at, 200, 40, 80)];
    fakeEngine();
    view = await import("./ProjectionView");
    native.on("get_current_slide", () => null);
    render(createElement(view.ProjectionView));
    await settle();
  });
  afterEach(async () => {
    // A plate still being drawn ends here, not in the next case.
    await settle();
    cleanup();
    for (const undo of restore.splice(0)) undo();
    delete window.__TESSIVO__;
  });

  const frames = () => act(() => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
  // Frames and the tasks after them: what the page does while the wall stands still.
  async function settle() {
    for (let i = 0; i < 6; i++) {
      await frames();
      await act(() => new Promise((r) => setTimeout(r, 0)));
    }
  }
  const stanza = (n: number, extra: Partial<SlidePayload> = {}): SlidePayload => ({
    title: n === 1 ? "Grande É o Senhor" : "",
    content: `Estrofe ${n}<br>segunda linha`,
    item_type: "song",
    background: "/backgrounds/bg-song-body.png",
    ...extra,
  });
  const show = async (payload: SlidePayload) => {
    await act(async () => native.fire("update_projection", payload));
    await frames();
  };
  const prepare = async (slides: SlidePayload[]) => {
    await act(async () => native.fire("prepare_slides", { slides }));
    await settle();
  };
  const plated = () => screen.getByTestId("projection-slide").hasAttribute("data-plated");
  const plateImages = () => screen.getByTestId("projection-plate").querySelectorAll("img").length;
  const painted = () => (native.emit as ReturnType<typeof vi.fn>).mock.calls.filter((c) => c[0] === "projection-painted").map((c) => c[1]);
  const glyphs = () => drawn.flatMap((d) => ("glyph" in d ? [d.glyph] : [])).join("");
  const shadows = () => drawn.flatMap((d) => ("shadow" in d ? [d.shadow] : []));

  it("a prepared slide is shown with its plate in the frame that shows it, and answered once with its token", async () => {
    await show(stanza(1, { token: 1 }));
    await prepare([stanza(2), stanza(1)]);
    expect(plated()).toBe(false);
    await show(stanza(2, { token: 2 }));
    expect(plated()).toBe(true);
    expect(plateImages()).toBe(1);
    expect(readShadows(getComputedStyle(screen.getByTestId("projection-text").querySelector(".projection-shadow-drop")!).textShadow)).toEqual([]);
    expect(screen.getByTestId("projection-text").textContent).toBe("Estrofe 2segunda linha");
    expect(painted()).toEqual([{ token: 1 }, { token: 2 }]);
    // The next step from a slide shown with its plate has its own.
    await prepare([stanza(3), stanza(1)]);
    await show(stanza(3, { token: 3 }));
    expect(plated()).toBe(true);
    expect(plateImages()).toBe(1);
  });

  it("a plate casts the page's shadows, last written lowest, from the letters as the page shows them", async () => {
    await show(stanza(1));
    // Catalogue lyrics are stored in lower case; the page shows them upper case.
    await prepare([stanza(2, { content: "glória a deus" })]);
    expect(glyphs()).toBe("GLÓRIAADEUS");
    // Each shadow's drawing is sent off the plate by its offset `away`; what lands is the shadow's own.
    const away = shadows()[0].x;
    expect(shadows().map((s) => ({ ...s, x: s.x - away }))).toEqual([
      { color: "#00000026", x: 0, y: 25, blur: 25 },
      { color: "#00000080", x: 0, y: 0, blur: 20 },
      { color: "#000000e6", x: 2, y: 2, blur: 8 },
    ]);
  });

  it("a letter after a soft wrap is drawn where it wrapped to, not at the end of the line above", async () => {
    await show(stanza(1));
    // "guia-" ends the first line; "me" starts the second. The engine gives the "m" an empty box after the
    // hyphen first.
    boxesOf = (text, at) => {
      const wrap = text.indexOf("-") + 1;
      if (at < wrap) return [new DOMRect(100 + 40 * at, 200, 40, 80)];
      const line2 = new DOMRect(100 + 40 * (at - wrap), 280, 40, 80);
      return at === wrap ? [new DOMRect(100 + 40 * wrap, 200, 0, 80), line2] : [line2];
    };
    await prepare([stanza(2, { content: "guia-me" })]);
    const m = drawn.find((d) => "glyph" in d && d.glyph === "M") as { x: number; y: number };
    const g = drawn.find((d) => "glyph" in d && d.glyph === "G") as { x: number; y: number };
    expect([m.x - g.x, m.y - g.y]).toEqual([0, 80]);
  });

  it("a slide that was not prepared is drawn whole: no plate of another slide stays under it", async () => {
    await show(stanza(1));
    await prepare([stanza(2)]);
    await show(stanza(2));
    expect(plated()).toBe(true);
    await show(stanza(5));
    expect(plated()).toBe(false);
    expect(plateImages()).toBe(0);
  });

  it("a plate drawn for another look or screen size is not used; a new size drops the plate shown", async () => {
    await show(stanza(1));
    await prepare([stanza(2)]);
    await show(stanza(2, { lyrics_color: "#ffff00" }));
    expect(plated()).toBe(false);
    await show(stanza(3));
    await prepare([stanza(4)]);
    await show(stanza(4));
    expect(plated()).toBe(true);
    await act(async () => window.dispatchEvent(new Event("resize")));
    expect(plated()).toBe(false);
    expect(plateImages()).toBe(0);
  });

  it("nothing is prepared for a subtitle, a clock or a picture; the stage is never on the screen", async () => {
    await show(stanza(1));
    await act(async () =>
      native.fire("prepare_slides", {
        slides: [stanza(2, { projection_mode: "subtitle" }), { item_type: "clock", content: "10:00" }, { item_type: "song", is_image: true, image_path: "/x.png" }],
      }),
    );
    await settle();
    expect(drawn).toEqual([]);
    expect(screen.queryByTestId("projection-prepared")).toBeNull();
    await act(async () => native.fire("prepare_slides", { slides: [stanza(2)] }));
    await frames();
    await act(() => new Promise((r) => setTimeout(r, 0)));
    const stage = screen.queryByTestId("projection-prepared");
    if (stage) expect([stage.style.visibility, stage.style.left]).toEqual(["hidden", "-200vw"]);
  });

  it.each([
    ["more letters than a slide is read by", { content: Array.from({ length: 80 }, (_, i) => `linha ${i} com bastante texto`).join("<br>") }, () => {}],
    ["a face not loaded", {}, () => (faceLoaded = () => false)],
  ])("a slide with %s is drawn whole, and not laid out and read again while the wall stands", async (_, extra: Partial<SlidePayload>, fault) => {
    await show(stanza(1));
    fault();
    const slide = stanza(2, extra);
    await prepare([slide]);
    expect(drawn).toEqual([]);
    const tries = { reads, stage: 0 };
    const stageSeen = new MutationObserver(() => void (screen.queryByTestId("projection-prepared") && tries.stage++));
    stageSeen.observe(document.body, { childList: true, subtree: true });
    await prepare([slide]);
    await settle();
    stageSeen.disconnect();
    expect({ reads, stage: tries.stage }).toEqual({ reads: tries.reads, stage: 0 });
    await show(slide);
    expect(plated()).toBe(false);
  });

  it("a title cut by its ellipsis gives its slide no plate: the hidden letters' shadows would show", async () => {
    await show(stanza(2));
    const cut = vi.spyOn(HTMLElement.prototype, "scrollWidth", "get").mockImplementation(function (this: HTMLElement) {
      return (this.textContent ?? "").startsWith("Um título") ? 900 : 0;
    });
    const slide = stanza(1, { title: "Um título longo demais para a sua linha" });
    await prepare([slide]);
    await show(slide);
    cut.mockRestore();
    expect(shadows()).toEqual([]);
    expect(plated()).toBe(false);
  });

  it("a key never waits for a plate: nothing of it is drawn before the slide's frame, and a slide whose plate is still being made is drawn whole at once", async () => {
    await show(stanza(1));
    const tasks = async () => {
      for (let i = 0; i < 3; i++) await act(() => new Promise((r) => setTimeout(r, 0)));
    };
    // A slide comes just after a plate was asked for: nothing of the plate is done (not even the reading of
    // its layout) until that slide's frame is drawn; then it is made.
    // Both in one task, as a busy page may take them: no step of the plate can run between the two.
    const held: FrameRequestCallback[] = [];
    const hold = vi.spyOn(window, "requestAnimationFrame").mockImplementation((f) => held.push(f));
    try {
      await act(async () => {
        native.fire("prepare_slides", { slides: [stanza(3)] });
        native.fire("update_projection", stanza(2));
      });
      await tasks();
      expect(drawn).toEqual([]);
    } finally {
      hold.mockRestore();
    }
    for (const f of held.splice(0)) f(performance.now());
    await settle();
    expect(glyphs()).toBe("ESTROFE3SEGUNDALINHA");
    expect(shadows()).toHaveLength(3);
    await show(stanza(3));
    expect(plated()).toBe(true);
    // The slide a plate is being made for comes while the plate's picture decodes (held here): the slide is
    // drawn whole at once, without waiting for its plate.
    let decoded = () => {};
    const decoding = new Promise<void>((resolve) => (decoded = resolve));
    const decode = vi.spyOn(HTMLImageElement.prototype, "decode").mockImplementation(() => decoding);
    try {
      await act(async () => native.fire("prepare_slides", { slides: [stanza(4)] }));
      for (let i = 0; i < 50 && decode.mock.calls.length === 0; i++) await tasks();
      expect(decode).toHaveBeenCalled();
      await act(async () => native.fire("update_projection", stanza(4)));
      await settle();
      expect(plated()).toBe(false);
      expect(screen.getByTestId("projection-text").textContent).toBe("Estrofe 4segunda linha");
    } finally {
      decoded();
      decode.mockRestore();
    }
    await settle();
  });

  it("a message that is not a list prepares nothing and breaks nothing", async () => {
    await show(stanza(1));
    await prepare({ not: "a list" } as unknown as SlidePayload[]);
    await show(stanza(2));
    expect(plated()).toBe(false);
    expect(screen.getByTestId("projection-text").textContent).toBe("Estrofe 2segunda linha");
  });
});

describe("plateFor, the one rule of when a plate is shown", () => {
  const restore: (() => void)[] = [];
  afterEach(() => {
    for (const undo of restore.splice(0)) undo();
    document.body.replaceChildren();
  });
  const slide: SlidePayload = { item_type: "song", title: "", content: "Estrofe<br>linha" };

  function wall(width = 1920) {
    const root = document.createElement("div");
    root.innerHTML = `<div class="projection-shadow-drop" style="font: 700 72px Inter">Estrofe<br>linha</div>`;
    document.body.appendChild(root);
    const boxes = vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(() => new DOMRect(0, 0, width, 1080));
    restore.push(() => boxes.mockRestore());
    return root;
  }
  function fonts(loaded: boolean) {
    Object.defineProperty(document, "fonts", { configurable: true, value: { check: () => loaded } });
    restore.push(() => delete (document as { fonts?: unknown }).fonts);
  }
  const plate = { pieces: [], bytes: 0 } as Plate;

  it.each<[string, () => { root: HTMLElement; payload?: SlidePayload; faces?: number }, boolean]>([
    ["the layout it was drawn over", () => ({ root: wall() }), true],
    ["a text cut by its ellipsis", () => {
      const root = wall();
      Object.defineProperty(root.firstElementChild, "scrollWidth", { value: 500 });
      return { root };
    }, false],
    ["a face not loaded", () => {
      fonts(false);
      return { root: wall() };
    }, false],
    ["another screen size", () => {
      const width = vi.spyOn(window, "innerWidth", "get").mockReturnValue(1280);
      restore.push(() => width.mockRestore());
      return { root: wall() };
    }, false],
    ["another pixel ratio", () => {
      const ratio = vi.spyOn(window, "devicePixelRatio", "get").mockReturnValue(2);
      restore.push(() => ratio.mockRestore());
      return { root: wall() };
    }, false],
    ["another layout of the same look", () => ({ root: wall(1919) }), false],
    ["faces loaded since", () => ({ root: wall(), faces: 4 }), false],
    ["a subtitle", () => ({ root: wall(), payload: { ...slide, projection_mode: "subtitle" } }), false],
  ])("over %s", (_, arrange, given) => {
    fonts(true);
    const plates = new Plates();
    // Drawn for the slide laid out at 1920 × 1080, ratio 1, three faces loaded.
    const drawnOn = wall();
    plates.put(plateKey(slide, 3)!, layoutSignature(drawnOn), plate);
    drawnOn.remove();
    for (const undo of restore.splice(0).reverse()) undo();
    fonts(true);
    const { root, payload = slide, faces = 3 } = arrange();
    expect(plateFor(plates, payload, faces, root)?.plate === plate).toBe(given);
  });
});
