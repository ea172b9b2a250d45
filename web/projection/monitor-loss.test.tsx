import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { installFakeNative, flush, type FakeNative } from "../test/fake-native";
import { resetStores } from "../test/reset-stores";
import { installFakeShell, monitor } from "../test/fake-shell";
import { useClockStore, useProjectionStore } from "../stores";
import { startClockProjection } from "./clock";
import { useProjectionMonitorLoss } from "./monitor-loss";
import { ProjectionNotice } from "./ProjectionNotice";
import { showProjectionNotice, useProjectionNotice } from "./notice";

let native: FakeNative;
beforeEach(() => {
  resetStores();
  useProjectionNotice.setState({ message: null });
  native = installFakeNative();
  vi.spyOn(console, "log").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  delete window.__TESSIVO__;
});

const closed = (payload: unknown) =>
  act(async () => {
    native.fire("projection-closed", payload);
    await flush();
  });

describe("the native side's monitor-removed close", () => {
  it("ends a song projection, even frozen, and tells the operator", async () => {
    renderHook(() => useProjectionMonitorLoss());
    await flush();
    useProjectionStore.setState({ isProjecting: true, isFrozen: true });
    await closed({ reason: "monitor-removed", monitor: "DUMMY1" });
    expect(useProjectionStore.getState()).toMatchObject({ isProjecting: false, isFrozen: false });
    expect(useProjectionNotice.getState().message).toBe(
      "O monitor da projeção (DUMMY1) foi desconectado. A projeção foi encerrada; inicie-a de novo quando quiser.",
    );
  });

  it("stops the clock, whose ticks would otherwise open a window on the remaining monitor", async () => {
    vi.useFakeTimers();
    try {
      vi.spyOn(console, "warn").mockImplementation(() => {});
      installFakeShell(native, [monitor("DUMMY0"), monitor("DUMMY1", { position_x: 1920 })]);
      renderHook(() => useProjectionMonitorLoss());
      await act(() => vi.advanceTimersByTimeAsync(0));
      startClockProjection();
      await act(() => vi.advanceTimersByTimeAsync(2000));
      expect(native.callsOf("project_slide").length).toBeGreaterThan(0);
      await act(async () => {
        native.fire("projection-closed", { reason: "monitor-removed", monitor: "DUMMY1" });
        await vi.advanceTimersByTimeAsync(0);
      });
      const before = native.callsOf("project_slide").length;
      await act(() => vi.advanceTimersByTimeAsync(3000));
      expect(useClockStore.getState().isProjectingClock).toBe(false);
      expect(native.callsOf("project_slide").length).toBe(before);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ["a close with another reason", { reason: "hidden" }, true],
    ["a removed monitor while nothing is live", { reason: "monitor-removed", monitor: "DUMMY1" }, false],
  ])("%s shows nothing", async (_name, payload, projecting) => {
    renderHook(() => useProjectionMonitorLoss());
    await flush();
    useProjectionStore.setState({ isProjecting: projecting });
    await closed(payload);
    expect(useProjectionNotice.getState().message).toBeNull();
  });
});

describe("ProjectionNotice", () => {
  it("shows the message until dismissed, and a new projection clears it", async () => {
    render(<ProjectionNotice />);
    act(() => showProjectionNotice("Erro ao projetar: sem tela. Nada está sendo projetado."));
    expect(screen.getByRole("alert").textContent).toBe("Erro ao projetar: sem tela. Nada está sendo projetado.");
    fireEvent.click(screen.getByRole("button", { name: "Fechar aviso" }));
    expect(screen.queryByRole("alert")).toBeNull();

    act(() => showProjectionNotice("O monitor da projeção foi desconectado."));
    act(() => useProjectionStore.setState({ isProjecting: true }));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
