import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { createElement } from "react";
import { deferred, installFakeNative, type FakeNative } from "../test/fake-native";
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

async function mount(initial: SlidePayload | null = null) {
  native.on("get_current_slide", () => initial);
  render(createElement(view.ProjectionView));
  await act(() => new Promise((r) => setTimeout(r, 0)));
}

async function send(payload: SlidePayload) {
  await act(async () => native.fire("update_projection", payload));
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

  it("sends projection-ready once, even when the second frame and the 200 ms timer both fire", async () => {
    await mount();
    await act(() => new Promise((r) => setTimeout(r, 250)));
    expect(emitted("projection-ready")).toEqual([{}]);
  });

  it("a failed initial read is reported and the page still says ready", async () => {
    native.on("get_current_slide", () => {
      throw "Failed to lock state";
    });
    render(createElement(view.ProjectionView));
    await act(() => new Promise((r) => setTimeout(r, 250)));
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

  it("leaving the page revokes every cached picture", async () => {
    native.on("plugin:fs|read_file", () => [1]);
    await mount();
    await send(picture("/img/a.png"));
    await act(() => new Promise((r) => setTimeout(r, 0)));
    cleanup();
    expect(URL.revokeObjectURL).toHaveBeenCalledWith("blob:1");
  });
});
