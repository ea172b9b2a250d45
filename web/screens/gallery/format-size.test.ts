import { describe, expect, it } from "vitest";
import { formatFileSize } from "./format-size";

describe("formatFileSize", () => {
  it.each([
    [1_572_864, "1.5 MB"],
    [1536, "2 KB"],
    [1_048_576, "1024 KB"],
    [1_048_577, "1.0 MB"],
    [0, "0 KB"],
    [20_971_520, "20.0 MB"],
  ])("%i bytes read %s", (size, text) => {
    expect(formatFileSize(size)).toBe(text);
  });
});
