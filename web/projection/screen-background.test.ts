import { describe, expect, it, vi } from "vitest";
import { SCREEN_BACKGROUNDS_KEPT, ScreenBackgrounds } from "./screen-background";

const SCREEN = { width: 1920, height: 1080 };
const canvas = () => document.createElement("canvas");

describe("ScreenBackgrounds", () => {
  it("draws a picture once for calls that overlap, and keeps it until the screen's size changes", async () => {
    const draw = vi.fn(async () => canvas());
    const kept = new ScreenBackgrounds(draw);
    const [a, b] = await Promise.all([kept.prepare("/a.png", SCREEN), kept.prepare("/a.png", SCREEN)]);
    expect(a).toBe(b);
    expect(draw).toHaveBeenCalledTimes(1);
    expect(kept.get("/a.png", SCREEN)).toBe(a);
    expect(kept.get("/a.png", { width: 1280, height: 720 })).toBeUndefined();
    expect(kept.get("/a.png", SCREEN)).toBeUndefined();
  });

  it("a picture that cannot be drawn is not kept, and is tried again next time", async () => {
    const draw = vi.fn().mockRejectedValueOnce(new Error("decode")).mockResolvedValueOnce(null).mockResolvedValue(canvas());
    const kept = new ScreenBackgrounds(draw);
    expect(await kept.prepare("/a.png", SCREEN)).toBeNull();
    expect(await kept.prepare("/a.png", SCREEN)).toBeNull();
    expect(kept.get("/a.png", SCREEN)).toBeUndefined();
    expect(await kept.prepare("/a.png", SCREEN)).not.toBeNull();
    expect(draw).toHaveBeenCalledTimes(3);
  });

  it("holds the last pictures drawn, the oldest going first", async () => {
    const kept = new ScreenBackgrounds(async () => canvas());
    const urls = Array.from({ length: SCREEN_BACKGROUNDS_KEPT + 1 }, (_, i) => `/${i}.png`);
    for (const url of urls) await kept.prepare(url, SCREEN);
    expect(urls.map((url) => kept.get(url, SCREEN) !== undefined)).toEqual([false, ...urls.slice(1).map(() => true)]);
  });
});
