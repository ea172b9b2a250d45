import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, installFakeNative, type FakeNative } from "../test/fake-native";
import type { SlidePayload } from "./payload";
import { ProjectionView, resetReadySignal } from "./ProjectionView";

let native: FakeNative;

// Lets pending promise callbacks run, with real or fake timers alike.
const flush = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

// Each test is a fresh page load: the ready signal is once per load.
async function mountView() {
  resetReadySignal();
  const view = render(<ProjectionView />);
  await act(flush);
  return view;
}

const emitted = (event: string) =>
  (native.emit as ReturnType<typeof vi.fn>).mock.calls.filter(([name]) => name === event).map(([, payload]) => payload);
const reported = () =>
  native.callsOf("track_event").map((a) => JSON.parse(a.payload as string) as { source: string; message: string });

async function send(payload: SlidePayload) {
  await act(async () => native.fire("update_projection", payload));
}

beforeEach(() => {
  native = installFakeNative();
  native.label = "projection";
  for (const level of ["log", "error", "warn"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  let n = 0;
  URL.createObjectURL = vi.fn(() => `blob:picture-${++n}`);
  URL.revokeObjectURL = vi.fn();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__TESSIVO__;
});

describe("start-up and handshake", () => {
  it("listens to update_projection before it reads the current slide", async () => {
    const registered = deferred<number>();
    const order: string[] = [];
    native.listen = vi.fn(async (event: string) => {
      order.push(`listen ${event}`);
      return registered.promise;
    });
    native.on("get_current_slide", () => {
      order.push("get_current_slide");
      return null;
    });
    await mountView();
    expect(order).toEqual(["listen update_projection"]);
    await act(async () => registered.resolve(7));
    await act(flush);
    expect(order).toEqual(["listen update_projection", "get_current_slide"]);
  });

  it("a view left before its listener is in place removes it and reads nothing", async () => {
    const registered = deferred<number>();
    native.listen = vi.fn(() => registered.promise);
    const view = await mountView();
    view.unmount();
    await act(async () => registered.resolve(3));
    await act(flush);
    expect(native.unlisten).toHaveBeenCalledWith("update_projection", 3);
    expect(native.callsOf("get_current_slide")).toHaveLength(0);
  });

  it.each([
    ["initial slide with token 5", { title: "A", content: "B", item_type: "song", token: 5 }, [{ token: 5 }]],
    ["initial slide with token 0", { title: "", content: "", item_type: "empty", token: 0 }, [{ token: 0 }]],
    ["initial slide without token", { title: "A", content: "B", item_type: "song" }, []],
    ["no initial slide", null, []],
  ])("%s: painted acknowledgements", async (_name, initial, expected) => {
    native.on("get_current_slide", () => initial);
    await mountView();
    expect(emitted("projection-painted")).toEqual(expected);
  });

  it("acknowledges every update that carries a token, with that token, once the slide is in the page", async () => {
    let shownWhenPainted = "";
    native.emit = vi.fn(async (event: string) => {
      if (event === "projection-painted") shownWhenPainted = document.body.textContent ?? "";
    });
    await mountView();
    await send({ title: "Primeiro", content: "LINHA UM", item_type: "song", token: 11 });
    expect(shownWhenPainted).toContain("LINHA UM");
    await send({ title: "", content: "LINHA DOIS", item_type: "song" });
    await send({ title: "", content: "LINHA TRÊS", item_type: "song", token: 12 });
    expect(emitted("projection-painted")).toEqual([{ token: 11 }, { token: 12 }]);
    expect(shownWhenPainted).toContain("LINHA TRÊS");
  });

  it("a failed get_current_slide is reported and the page still reports ready", async () => {
    vi.useFakeTimers();
    native.on("get_current_slide", () => {
      throw "Failed to lock state";
    });
    await mountView();
    await act(() => vi.advanceTimersByTimeAsync(250));
    expect(reported()).toEqual([{ source: "projection.initialSlide", message: "Failed to lock state" }]);
    expect(emitted("projection-ready")).toEqual([{}]);
    expect(document.querySelector("[data-screen=slide]")).not.toBeNull();
  });

  it("reports ready once, after the current slide was read, even when frames and the fallback timer both fire", async () => {
    vi.useFakeTimers();
    const slide = deferred<SlidePayload | null>();
    native.on("get_current_slide", () => slide.promise);
    await mountView();
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(emitted("projection-ready")).toEqual([]);
    await act(async () => slide.resolve(null));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(emitted("projection-ready")).toEqual([{}]);
  });
});

describe("keys", () => {
  it.each([
    ["ArrowRight", true],
    ["ArrowLeft", true],
    ["ArrowUp", true],
    ["ArrowDown", true],
    ["Escape", true],
    ["Enter", true],
    [" ", true],
    ["PageDown", true],
    ["PageUp", true],
    ["a", false],
    ["F5", false],
  ])("%j forwarded: %s", async (key, forwarded) => {
    await mountView();
    const event = new KeyboardEvent("keydown", { key, cancelable: true });
    window.dispatchEvent(event);
    await act(flush);
    expect(emitted("projection-key-press")).toEqual(forwarded ? [{ key }] : []);
    expect(event.defaultPrevented).toBe(forwarded);
  });

  it("every repeat of a held key is forwarded; a failed emit is reported", async () => {
    await mountView();
    native.emit = vi.fn(async () => {
      throw "canal fechado";
    });
    for (let i = 0; i < 3; i++) window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", repeat: i > 0 }));
    await act(flush);
    expect(emitted("projection-key-press")).toHaveLength(3);
    expect(reported().filter((r) => r.source === "projection.keyEmit")).toHaveLength(3);
  });
});

describe("pictures", () => {
  const image = (path: string): SlidePayload => ({ title: "", content: "", item_type: "image", is_image: true, image_path: path });
  const shownPicture = () => document.querySelector("[data-screen=image] img")?.getAttribute("src") ?? null;

  it("a slow earlier read never replaces the current picture", async () => {
    const reads = new Map<string, ReturnType<typeof deferred<number[]>>>();
    native.on("plugin:fs|read_file", (args) => {
      const d = deferred<number[]>();
      reads.set(args.path as string, d);
      return d.promise;
    });
    await mountView();
    await send(image("/fotos/a.png"));
    await send(image("/fotos/b.png"));
    await act(async () => reads.get("/fotos/b.png")!.resolve([2]));
    expect(shownPicture()).toBe("blob:picture-1");
    await act(async () => reads.get("/fotos/a.png")!.resolve([1]));
    expect(shownPicture()).toBe("blob:picture-1");
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:picture-2");
  });

  it("keeps 20 pictures: the twenty-first evicts the first read, a cached one is not read again", async () => {
    native.on("plugin:fs|read_file", () => [1, 2, 3]);
    await mountView();
    for (let i = 1; i <= 20; i++) await send(image(`/fotos/${i}.png`));
    await send(image("/fotos/5.png"));
    expect(native.callsOf("plugin:fs|read_file")).toHaveLength(20);
    expect(URL.revokeObjectURL).not.toHaveBeenCalled();
    await send(image("/fotos/21.png"));
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:picture-1");
    await send(image("/fotos/1.png"));
    expect(native.callsOf("plugin:fs|read_file").map((a) => a.path)).toHaveLength(22);
    expect(native.callsOf("plugin:fs|read_file")[0]).toEqual({ path: "/fotos/1.png", options: null });
  });

  it("an unreadable picture is reported and the slide is drawn instead", async () => {
    native.on("plugin:fs|read_file", () => {
      throw "Caminho fora do escopo permitido: /etc/x.png";
    });
    await mountView();
    await send(image("/etc/x.png"));
    expect(shownPicture()).toBeNull();
    expect(document.querySelector("[data-screen=slide]")).not.toBeNull();
    expect(reported()).toEqual([{ source: "projection.galleryImage", message: "Caminho fora do escopo permitido: /etc/x.png" }]);
  });

  it("the clock background is read once and dropped when the payload has none", async () => {
    native.on("plugin:fs|read_file", () => new Uint8Array([1]));
    await mountView();
    const clock = (bg: string | null): SlidePayload => ({ item_type: "clock", content: "10:00", clock_background: bg });
    await send(clock("/dados/clock-bg.png"));
    await send(clock("/dados/clock-bg.png"));
    expect(document.querySelector("[data-screen=clock] img")?.getAttribute("src")).toBe("blob:picture-1");
    await send(clock(null));
    expect(document.querySelector("[data-screen=clock] img")).toBeNull();
    expect(native.callsOf("plugin:fs|read_file")).toHaveLength(1);
  });

  it("every cached URL is revoked when the page is left", async () => {
    native.on("plugin:fs|read_file", () => [1]);
    const view = await mountView();
    await send(image("/fotos/a.png"));
    await send(image("/fotos/b.png"));
    view.unmount();
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:picture-1");
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:picture-2");
  });
});

describe("drawing", () => {
  const box = (id: string) => {
    const el = screen.queryByTestId(id);
    return el && [el.style.top, el.style.left, el.style.width, el.style.height].map(parseFloat).join("/");
  };
  const area = (top: number, left: number, width: number, height: number) => ({ top, left, width, height });

  it.each([
    ["song with title, no areas", { item_type: "song", title: "Louvor" }, "0/0/100/11", "11/0/100/89"],
    ["song without title", { item_type: "song", title: "" }, null, "0/0/100/100"],
    ["empty item with a title", { item_type: "empty", title: "Louvor" }, null, "0/0/100/100"],
    [
      "song with its own areas",
      { item_type: "song", title: "T", title_area: area(0, 0, 100, 15), content_area: area(15, 5, 90, 85) },
      "0/0/100/15",
      "15/5/90/85",
    ],
    ["Bible slide", { item_type: "bible", title: "João 3:16", content_area: area(1, 2, 3, 4) }, "0/0/100/11", "11/0/100/89"],
    ["Bible slide without title", { item_type: "bible", title: "", bible_content_area: area(20, 0, 100, 80) }, null, "20/0/100/80"],
    ["subtitle on a Bible item", { item_type: "bible", title: "João 3:16", projection_mode: "subtitle" }, "0/0/100/11", "11/0/100/89"],
    ["subtitle on a song", { item_type: "song", title: "Louvor", projection_mode: "subtitle" }, null, "0/0/100/100"],
  ])("%s", async (_name, payload, titleBox, textBox) => {
    await mountView();
    await send({ content: "TEXTO", ...payload } as SlidePayload);
    expect(box("title-box")).toBe(titleBox);
    expect(box("text-box")).toBe(textBox);
  });

  it("subtitle mode: green screen, no picture or overlay, the given size without fitting", async () => {
    await mountView();
    await send({ item_type: "song", title: "T", content: "UM<br />DOIS", projection_mode: "subtitle", background: "/backgrounds/bg-song.png", lyrics_size: 52 });
    const root = document.querySelector<HTMLElement>("[data-screen=subtitle]")!;
    expect(root.style.backgroundColor).toBe("rgb(0, 255, 0)");
    expect(screen.queryByTestId("background")).toBeNull();
    expect(screen.queryByTestId("overlay")).toBeNull();
    expect(screen.getByTestId("text-box").style.fontSize).toBe("52px");
    expect(screen.getByTestId("text-box").innerHTML).toContain("UM<br>DOIS");
  });

  it("a slide draws its background picture under the overlay; a file path goes through the file scheme", async () => {
    await mountView();
    await send({ item_type: "song", title: "", content: "X", background: "/dados/fundo 1.png" });
    expect(screen.getByTestId("background").style.backgroundImage).toContain("tessivo-file://localhost/dados/fundo%201.png");
    expect(screen.getByTestId("overlay")).not.toBeNull();
  });

  it.each([
    ["center", "center", "center", ""],
    ["bottom-right", "flex-end", "flex-end", "8%/5%"],
    ["top-left", "flex-start", "flex-start", "8%/5%"],
    ["diagonal", "center", "center", ""],
  ])("clock at %j", async (position, alignItems, justifyContent, padding) => {
    await mountView();
    await send({ item_type: "clock", content: "10:30", clock_position: position, is_finished: true });
    const place = screen.getByTestId("clock-place");
    expect([place.style.alignItems, place.style.justifyContent]).toEqual([alignItems, justifyContent]);
    const pads = [place.style.paddingTop || place.style.paddingBottom, place.style.paddingLeft || place.style.paddingRight];
    expect(pads.filter(Boolean).join("/")).toBe(padding);
    expect(place.querySelector("span")!.className).toBe("clock-pulse");
    expect(place.textContent).toBe("10:30");
  });

  it("the title is plain text, the content is slide HTML", async () => {
    await mountView();
    await send({ item_type: "song", title: "<b>Luz</b>", content: '<span class="text-yellow-400 font-bold italic">(BIS)</span>' });
    expect(screen.getByTestId("title-box").textContent).toBe("<b>Luz</b>");
    expect(screen.getByTestId("text-box").querySelector("span.text-yellow-400")?.textContent).toBe("(BIS)");
  });
});
