import { beforeEach, describe, expect, it } from "vitest";
import { resetStores } from "../test/reset-stores";
import { song } from "../test/songs";
import { useSettingsStore } from "../stores";
import { buildSlideRequest } from "./slide-request";

beforeEach(() => resetStores());

describe("buildSlideRequest", () => {
  const hymn = song(3);
  it.each([
    ["the last slide", hymn, 1, "DOIS"],
    ["an index equal to the slide count", hymn, 2, null],
    ["a negative index", hymn, -1, null],
    ["no item", null, 0, null],
  ])("%s", (_name, item, index, content) => {
    const request = buildSlideRequest(item, ["UM", "DOIS"], index, useSettingsStore.getState());
    expect(request === null ? null : request.content).toBe(content);
  });
});
