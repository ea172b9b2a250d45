import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { installFakeNative, type FakeNative } from "../../test/fake-native";
import { resetStores } from "../../test/reset-stores";
import { monitor } from "../../test/fake-shell";
import { useClockStore, useUiStore } from "../../stores";
import { ClockScreen } from "./ClockScreen";
import { stopClockProjection } from "../../projection/clock";

vi.mock("../../projection/window-manager", async (original) => ({
  ...(await original<typeof import("../../projection/window-manager")>()),
  ensureProjectionWindow: vi.fn(async (monitor: string) => monitor),
}));

// Rendering the select fields is slow on a busy machine; the default 5 s is not enough there.
vi.setConfig({ testTimeout: 20_000 });

let native: FakeNative;

beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2026, 11, 16, 14, 5, 9) });
  resetStores();
  native = installFakeNative();
  native.on("get_monitors", () => [monitor("HDMI-1")]);
  // The only monitor, projected on before: the picker keeps it (a lone monitor is never taken by itself).
  useUiStore.setState({ lastProjectedMonitor: "HDMI-1" });
});
afterEach(() => {
  cleanup();
  stopClockProjection();
  vi.useRealTimers();
  delete window.__TESSIVO__;
});

async function mount(mode: "clock" | "timer" = "timer") {
  useClockStore.setState({ clockProjectionMode: mode });
  render(<ClockScreen />);
  await act(() => vi.advanceTimersByTimeAsync(0));
}
const button = (name: string) => screen.getByRole("button", { name });
const click = (name: string) => act(async () => {
  fireEvent.click(button(name));
  await vi.advanceTimersByTimeAsync(0);
});
const field = (label: string) => screen.getByRole("spinbutton", { name: label }) as HTMLInputElement;
const sent = () => native.callsOf("project_slide").map((a) => a.content);

describe("ClockScreen", () => {
  it("shows the time of day, refreshed every second, and projects it until stopped", async () => {
    await mount("clock");
    expect(screen.getByTestId("live-clock").textContent).toBe("14:05:09");
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.getByTestId("live-clock").textContent).toBe("14:05:10");
    await click("Projetar");
    await click("Parar Projeção");
    expect(sent()).toEqual(["14:05:10"]);
    expect(native.callsOf("close_projection")).toHaveLength(1);
    expect(button("Projetar")).toBeTruthy();
  });

  it("a timer field can be emptied and typed again as any number field", async () => {
    await mount();
    const minutes = field("Minutos");
    fireEvent.change(minutes, { target: { value: "17" } });
    fireEvent.change(minutes, { target: { value: "1" } });
    fireEvent.change(minutes, { target: { value: "" } });
    expect(minutes.value).toBe("");
    expect(useClockStore.getState().timerMinutes).toBe(1);
    fireEvent.change(minutes, { target: { value: "3" } });
    expect(minutes.value).toBe("3");
    expect(useClockStore.getState().timerMinutes).toBe(3);
    // Left empty, the field shows the timer's value again.
    fireEvent.change(minutes, { target: { value: "" } });
    fireEvent.blur(minutes);
    expect(minutes.value).toBe("3");
  });

  it("a timer typed in, started, paused, resumed and stopped", async () => {
    await mount();
    expect(button("Projetar").hasAttribute("disabled")).toBe(true);
    fireEvent.change(field("Minutos"), { target: { value: "75" } });
    fireEvent.blur(field("Minutos"));
    expect([field("Horas").value, field("Minutos").value, field("Segundos").value]).toEqual(["1", "15", "0"]);
    fireEvent.change(field("Segundos"), { target: { value: "abc" } });
    fireEvent.blur(field("Segundos"));
    expect(field("Segundos").value).toBe("0");

    await click("Projetar");
    expect(sent()).toEqual(["01:15:00"]);
    expect(field("Minutos").disabled).toBe(true);
    expect(button("Aumentar Minutos").hasAttribute("disabled")).toBe(true);
    await click("Pausar");
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(sent()).toHaveLength(1);
    await click("Retomar");
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(sent().at(-1)).toBe("01:14:59");
    await click("Parar");
    expect(native.callsOf("close_projection")).toHaveLength(1);
    expect(field("Segundos").value).toBe("59");
    expect(button("Projetar").hasAttribute("disabled")).toBe(false);
  });

  // A number typed key by key is carried only once it is whole.
  it.each([
    ["Minutos", "600", "{Tab}", ["10", "0", "0"], "10:00:00"],
    ["Segundos", "99999", "{Tab}", ["27", "46", "39"], "27:46:39"],
    ["Minutos", "75", "{Enter}", ["1", "15", "0"], "01:15:00"],
    ["Segundos", "600", "Projetar", ["0", "10", "0"], "10:00"],
    ["Segundos", "75", "Aumentar Segundos", ["0", "1", "16"], "01:16"],
    ["Minutos", "30", "{Tab}", ["1", "30", "0"], "01:30:00", "1"],
    ["Minutos", "90", "{Tab}", ["2", "30", "0"], "02:30:00", "1"],
  ])("%s typed as %s and left with %s gives %j", async (label, typed, leave, fields, projected, hours = "") => {
    await mount();
    // user-event waits on real timers between keys.
    vi.useRealTimers();
    const user = userEvent.setup();
    if (hours) {
      await user.clear(field("Horas"));
      await user.type(field("Horas"), hours);
      await user.keyboard("{Tab}");
    }
    await user.clear(field(label));
    await user.type(field(label), typed);
    expect(field(label).value).toBe(typed);
    await (leave.startsWith("{") ? user.keyboard(leave) : user.click(button(leave)));
    expect([field("Horas").value, field("Minutos").value, field("Segundos").value]).toEqual(fields);
    if (leave !== "Projetar") await user.click(button("Projetar"));
    await waitFor(() => expect(sent()[0]).toBe(projected));
  });

  it("a finished count keeps its text after Parar until a field changes; a key press on an arrow acts once", async () => {
    await mount();
    fireEvent.change(field("Segundos"), { target: { value: "1" } });
    await click("Projetar");
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(screen.getByText("Timer finalizado!")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Projetar" })).toBeNull();
    await click("Parar");
    expect(screen.getByText("Timer finalizado!")).toBeTruthy();
    expect(button("Resetar")).toBeTruthy();
    fireEvent.click(button("Aumentar Segundos"));
    expect(screen.queryByText("Timer finalizado!")).toBeNull();
    expect(field("Segundos").value).toBe("1");
    expect(button("Projetar").hasAttribute("disabled")).toBe(false);
  });

  it("holding an arrow for one second acts five times; release and leaving stop it", async () => {
    await mount();
    const up = button("Aumentar Segundos");
    fireEvent.pointerDown(up, { button: 0 });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    fireEvent.pointerUp(up);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(field("Segundos").value).toBe("5");

    fireEvent.pointerDown(up, { button: 0 });
    await act(() => vi.advanceTimersByTimeAsync(600));
    fireEvent.pointerLeave(up);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(field("Segundos").value).toBe("7");
  });

  it("the decrease button is disabled at 0 and a hold that reaches 0 stops there", async () => {
    await mount();
    expect(button("Diminuir Minutos").hasAttribute("disabled")).toBe(true);
    fireEvent.change(field("Minutos"), { target: { value: "2" } });
    fireEvent.pointerDown(button("Diminuir Minutos"), { button: 0 });
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(field("Minutos").value).toBe("0");
    expect(button("Diminuir Minutos").hasAttribute("disabled")).toBe(true);
  });

  it("the mode tabs switch the view, and the monitor picker lists the monitors", async () => {
    await mount("clock");
    expect(screen.getByRole("tab", { name: "Hora Atual" }).getAttribute("aria-selected")).toBe("true");
    await act(async () => fireEvent.click(screen.getByRole("tab", { name: "Timer" })));
    expect(screen.getByRole("tab", { name: "Timer" }).getAttribute("aria-selected")).toBe("true");
    expect(field("Horas")).toBeTruthy();
    expect(button("Monitor").textContent).toContain("HDMI-1");
  });
});
