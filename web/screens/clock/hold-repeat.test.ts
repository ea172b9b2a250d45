import { afterEach, describe, expect, it, vi } from "vitest";
import { startHoldRepeat } from "./hold-repeat";

describe("startHoldRepeat", () => {
  afterEach(() => vi.useRealTimers());

  it("repeats at 550, 700, 850 and 1000 ms, and a cancel stops the wait and the repetition", () => {
    vi.useFakeTimers();
    const action = vi.fn();
    const cancel = startHoldRepeat(action);
    vi.advanceTimersByTime(549);
    expect(action).not.toHaveBeenCalled();
    vi.advanceTimersByTime(451);
    expect(action).toHaveBeenCalledTimes(4);
    cancel();
    vi.advanceTimersByTime(1000);
    expect(action).toHaveBeenCalledTimes(4);

    const early = vi.fn();
    startHoldRepeat(early)();
    vi.advanceTimersByTime(2000);
    expect(early).not.toHaveBeenCalled();
  });
});
