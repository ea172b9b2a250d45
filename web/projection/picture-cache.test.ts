import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeNative, type FakeNative } from "../test/fake-native";
import { PictureCache } from "./picture-cache";

let native: FakeNative;
beforeEach(() => {
  native = installFakeNative();
  URL.createObjectURL = vi.fn(() => "blob:tessivo/1");
  URL.revokeObjectURL = vi.fn();
  Object.defineProperty(window, "devicePixelRatio", { configurable: true, value: 1 });
  Object.defineProperty(window.screen, "width", { configurable: true, value: 1920 });
  Object.defineProperty(window.screen, "height", { configurable: true, value: 1080 });
});
afterEach(() => {
  delete window.__TESSIVO__;
});

describe("the projection's pictures", () => {
  it("are read as the copy fitted to this screen, once", async () => {
    const copy = "/dados/tessivo/cache/pictures/a.jpg.1-2.1920x1080.jpg";
    native.on("picture_copy", () => copy);
    native.on("plugin:fs|read_file", () => [1]);
    const cache = new PictureCache();
    expect(await cache.load("/dados/tessivo/images/a.jpg#v=3")).toBe("blob:tessivo/1");
    expect(await cache.load("/dados/tessivo/images/a.jpg#v=3")).toBe("blob:tessivo/1");
    expect(native.callsOf("picture_copy")).toEqual([{ path: "/dados/tessivo/images/a.jpg", width: 1920, height: 1080, use: "wall" }]);
    expect(native.callsOf("plugin:fs|read_file")).toEqual([{ path: copy }]);
  });
});
