import { describe, expect, it } from "vitest";
import { slideFaces } from "./faces";
import type { SlidePayload } from "./payload";

describe("slideFaces", () => {
  it.each<[string, SlidePayload, string[]]>([
    ["a titled song", { title: "T", content: "X", item_type: "song", title_font: "Oswald", title_weight: "semibold", lyrics_font: "Lato" }, ["600 16px 'Oswald', sans-serif", "700 16px 'Lato', sans-serif"]],
    ["a song without fonts: the page's own, bold", { title: "", content: "X", item_type: "song" }, ["700 16px Inter, sans-serif"]],
    ["a Bible passage: italic, medium", { title: "João 3:16", content: "X", item_type: "bible", lyrics_font: "Roboto" }, ["700 16px Inter, sans-serif", "italic 500 16px 'Roboto', sans-serif"]],
    ["subtitle mode: no title", { title: "T", content: "X", item_type: "song", projection_mode: "subtitle", lyrics_font: "Serif" }, ["700 16px serif"]],
    ["the clock", { content: "10:00", item_type: "clock", lyrics_font: "Lato", lyrics_weight: "black" }, ["900 16px 'Lato', sans-serif"]],
    ["a picture", { title: "", content: "", item_type: "image", is_image: true, image_path: "/a.png" }, []],
    ["the blank slide without fonts", { title: "", content: "", item_type: "empty" }, []],
    ["the blank slide with the same face twice", { title: "", content: "", item_type: "empty", title_font: "Inter", lyrics_font: "Inter" }, ["700 16px 'Inter', sans-serif"]],
  ])("%s", (_name, payload, faces) => {
    expect(slideFaces(payload)).toEqual(faces);
  });
});
