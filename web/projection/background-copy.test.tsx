// The projection page's slides wait for their background's copy: what is drawn and answered meanwhile.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { createElement } from "react";
import { deferred, installFakeNative, type FakeNative } from "../test/fake-native";
import type { SlidePayload } from "./payload";

// Copies made by hand: `finish(url)` makes one, `fail(url)` says none can be made.
const made = new Map<string, HTMLCanvasElement>();
const asked = new Map<string, ReturnType<typeof deferred<HTMLCanvasElement | null>>>();
vi.mock("./screen-background", () => ({
  ScreenBackgrounds: class {
    get(url: string) {
      return made.get(url);
    }
    prepare(url: string) {
      if (!asked.has(url)) asked.set(url, deferred<HTMLCanvasElement | null>());
      return asked.get(url)!.promise;
    }
  },
}));
async function finish(url: string) {
  const canvas = document.createElement("canvas");
  made.set(url, canvas);
  await act(async () => asked.get(url)!.resolve(canvas));
}
async function fail(url: string) {
  await act(async () => asked.get(url)!.resolve(null));
}

let native: FakeNative;
let view: typeof import("./ProjectionView");
beforeEach(async () => {
  vi.resetModules();
  vi.spyOn(console, "log").mockImplementation(() => {});
  globalThis.createImageBitmap = vi.fn() as unknown as typeof createImageBitmap;
  made.clear();
  asked.clear();
  native = installFakeNative();
  view = await import("./ProjectionView");
  native.on("get_current_slide", () => null);
  render(createElement(view.ProjectionView));
  await act(() => new Promise((r) => setTimeout(r, 0)));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete (globalThis as { createImageBitmap?: unknown }).createImageBitmap;
  delete window.__TESSIVO__;
});

const frames = () => act(() => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r()))));
const slide = (content: string, background: string, token: number): SlidePayload => ({ title: "", content, item_type: "song", background, token });
const send = (payload: SlidePayload) => act(async () => native.fire("update_projection", payload));
const text = () => screen.queryByTestId("projection-text")?.textContent ?? "";
const background = () => screen.queryByTestId("projection-background");
const answered = () => (native.emit as ReturnType<typeof vi.fn>).mock.calls.filter((c) => c[0] === "projection-painted").map((c) => c[1].token);

describe("slides and their background's copy", () => {
  it("a slide waits for its picture's copy, the one before staying; a picture with a copy is drawn at once", async () => {
    await send(slide("UM", "/backgrounds/a.png", 1));
    await frames();
    expect(text()).toBe("");
    await finish("/backgrounds/a.png");
    await frames();
    expect(text()).toBe("UM");
    expect(background()?.hasAttribute("data-prepared")).toBe(true);
    await send(slide("DOIS", "/backgrounds/b.png", 2));
    await frames();
    expect([text(), answered()]).toEqual(["UM", [1]]);
    await finish("/backgrounds/b.png");
    await frames();
    await send(slide("TRES", "/backgrounds/a.png", 3));
    expect(text()).toBe("TRES");
    await frames();
    expect(answered()).toEqual([1, 2, 3]);
  });

  it("of slides sent while a copy is made, the last is drawn and answered, the others never", async () => {
    await send(slide("UM", "/backgrounds/a.png", 1));
    await send(slide("DOIS", "/backgrounds/a.png", 2));
    await finish("/backgrounds/a.png");
    await frames();
    expect([text(), answered()]).toEqual(["DOIS", [2]]);
  });

  it("without a copy the slide is drawn from the picture's file: at once if none can be made, else after 300 ms", async () => {
    await send(slide("UM", "/backgrounds/a.png", 1));
    await fail("/backgrounds/a.png");
    await frames();
    expect([text(), answered()]).toEqual(["UM", [1]]);
    expect(background()?.style.backgroundImage).toBe('url("/backgrounds/a.png")');

    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await send(slide("DOIS", "/backgrounds/b.png", 2));
    await act(async () => vi.advanceTimersByTime(299));
    expect(text()).toBe("UM");
    await act(async () => vi.advanceTimersByTime(1));
    expect(text()).toBe("DOIS");
    expect(background()?.style.backgroundImage).toBe('url("/backgrounds/b.png")');
  });
});
