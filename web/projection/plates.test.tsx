import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { createElement } from "react";
import { installFakeNative, type FakeNative } from "../test/fake-native";
import type { SlidePayload } from "./payload";
import { Plates, readShadows, type Plate } from "./plates";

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
    ["2px 2px 8px black, 0px 25px 25px rgba(0, 0, 0, 0.15)", [{ color: "black", x: 2, y: 2, blur: 8 }, { color: "rgba(0, 0, 0, 0.15)", x: 0, y: 25, blur: 25 }]],
  ])("%j", (css, shadows) => {
    expect(readShadows(css)).toEqual(shadows);
  });
});

describe("Plates", () => {
  const plate = (url: string) => ({ url, image: new Image(), box: { left: 0, top: 0, right: 1, bottom: 1 } }) as Plate;
  beforeEach(() => {
    URL.revokeObjectURL = vi.fn();
  });

  it("gives a plate only over the layout it was drawn on, and keeps the last four used", () => {
    const plates = new Plates();
    plates.put("a", "layout 1", plate("blob:a"));
    expect(plates.take("a", "layout 2")).toBeNull();
    expect(plates.take("a", "layout 1")?.url).toBe("blob:a");
    for (const k of ["b", "c", "d"]) plates.put(k, "s", plate(`blob:${k}`));
    plates.take("a", "layout 1");
    plates.put("e", "s", plate("blob:e"));
    expect(plates.has("a")).toBe(true);
    expect(plates.has("b")).toBe(false);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:b");
    plates.clear();
    expect(URL.revokeObjectURL).toHaveBeenCalledTimes(5);
  });
});

describe("slides drawn ahead on the projection page", () => {
  let native: FakeNative;
  let view: typeof import("./ProjectionView");
  let drawn: number;
  const restore: (() => void)[] = [];

  // The engine's pieces jsdom lacks: a laid-out glyph box, a 2D canvas, a picture that decodes.
  function fakeEngine() {
    const style = document.createElement("style");
    style.textContent =
      ".projection-shadow-drop { text-shadow: 2px 2px 8px black; } [data-plated] .projection-shadow-drop { text-shadow: none; }";
    document.head.appendChild(style);
    Object.defineProperty(document, "fonts", { configurable: true, value: { check: () => true, addEventListener() {}, removeEventListener() {} } });
    Object.defineProperty(Range.prototype, "getClientRects", { configurable: true, value: () => [new DOMRect(100, 200, 40, 80)] });
    const context = {
      setTransform() {},
      clearRect() {},
      fillText() {},
      measureText: () => ({ fontBoundingBoxAscent: 60 }),
      save() {},
      restore() {},
      beginPath() {},
      rect() {},
      clip() {},
      drawImage: () => drawn++,
      font: "",
    };
    const boxes = vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(() => new DOMRect(0, 0, 1920, 1080));
    const getContext = vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(() => context as unknown as CanvasRenderingContext2D);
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
    drawn = 0;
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
  // Two frames and the tasks after them: what the page does while the wall stands still.
  async function settle() {
    for (let i = 0; i < 4; i++) {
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

  it("a prepared slide is shown with its plate in the frame that shows it, and answered once with its token", async () => {
    await show(stanza(1, { token: 1 }));
    await prepare([stanza(2), stanza(1)]);
    expect(drawn).toBe(1);
    expect(plated()).toBe(false);
    await show(stanza(2, { token: 2 }));
    expect(plated()).toBe(true);
    expect(plateImages()).toBe(1);
    expect(screen.getByTestId("projection-text").textContent).toBe("Estrofe 2segunda linha");
    expect(painted()).toEqual([{ token: 1 }, { token: 2 }]);
    // The next step from a slide shown with its plate has its own.
    await prepare([stanza(3), stanza(1)]);
    await show(stanza(3, { token: 3 }));
    expect(plated()).toBe(true);
    expect(plateImages()).toBe(1);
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
    expect(drawn).toBe(0);
    expect(screen.queryByTestId("projection-prepared")).toBeNull();
    await act(async () => native.fire("prepare_slides", { slides: [stanza(2)] }));
    await frames();
    await act(() => new Promise((r) => setTimeout(r, 0)));
    const stage = screen.queryByTestId("projection-prepared");
    if (stage) expect([stage.style.visibility, stage.style.left]).toEqual(["hidden", "-200vw"]);
  });

  it("a stanza with more letters than a slide is read by is not drawn ahead: it is drawn whole when it comes", async () => {
    await show(stanza(1));
    const long = stanza(2, { content: Array.from({ length: 80 }, (_, i) => `linha ${i} com bastante texto`).join("<br>") });
    await prepare([long]);
    expect(drawn).toBe(0);
    await show(long);
    expect(plated()).toBe(false);
  });

  it("a message that is not a list prepares nothing and breaks nothing", async () => {
    await show(stanza(1));
    await prepare({ not: "a list" } as unknown as SlidePayload[]);
    await show(stanza(2));
    expect(plated()).toBe(false);
    expect(screen.getByTestId("projection-text").textContent).toBe("Estrofe 2segunda linha");
  });
});
