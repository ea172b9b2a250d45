import { describe, expect, it } from "vitest";
import { countDownOneSecond, formatClockTime, formatTimeOfDay, normalizeDuration } from "./clock-time";

describe("formatClockTime", () => {
  it.each([
    [0, 5, 7, "05:07"],
    [0, 0, 0, "00:00"],
    [1, 2, 3, "01:02:03"],
    [100, 0, 0, "100:00:00"],
    [0, 60, 15, "60:15"],
  ])("%i h %i min %i s reads %s", (h, m, s, text) => {
    expect(formatClockTime(h, m, s)).toBe(text);
  });
});

describe("formatTimeOfDay", () => {
  it.each([
    [0, 15, 30, "00:15:30"],
    [14, 5, 9, "14:05:09"],
    [23, 59, 59, "23:59:59"],
  ])("%i:%i:%i local reads %s", (h, m, s, text) => {
    expect(formatTimeOfDay(new Date(2026, 11, 16, h, m, s))).toBe(text);
  });
});

describe("normalizeDuration", () => {
  it.each([
    [[0, 75, 0], { hours: 1, minutes: 15, seconds: 0 }],
    [[0, 0, 75], { hours: 0, minutes: 1, seconds: 15 }],
    [[0, 59, 60], { hours: 1, minutes: 0, seconds: 0 }],
    [[2, 0, 3600], { hours: 3, minutes: 0, seconds: 0 }],
    [[0, 0, 59], { hours: 0, minutes: 0, seconds: 59 }],
  ])("carries %j", (args, expected) => {
    const [h, m, s] = args;
    expect(normalizeDuration(h, m, s)).toEqual(expected);
  });
});

describe("countDownOneSecond", () => {
  it.each([
    [{ hours: 1, minutes: 0, seconds: 0 }, { hours: 0, minutes: 59, seconds: 59 }],
    [{ hours: 0, minutes: 1, seconds: 0 }, { hours: 0, minutes: 0, seconds: 59 }],
    [{ hours: 0, minutes: 0, seconds: 1 }, { hours: 0, minutes: 0, seconds: 0 }],
    [{ hours: 0, minutes: 60, seconds: 15 }, { hours: 0, minutes: 60, seconds: 14 }],
    [{ hours: 0, minutes: 0, seconds: 0 }, { hours: 0, minutes: 0, seconds: 0 }],
  ])("%j becomes %j", (from, to) => {
    expect(countDownOneSecond(from)).toEqual(to);
  });
});
