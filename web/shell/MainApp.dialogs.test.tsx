import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { installFakeNative, type FakeNative } from "../test/fake-native";
import { installFakeShell, monitor } from "../test/fake-shell";

vi.setConfig({ testTimeout: 30_000, hookTimeout: 30_000 });
configure({ asyncUtilTimeout: 5000 });

let native: FakeNative;
let MainApp: typeof import("./MainApp").MainApp;

beforeEach(async () => {
  vi.resetModules();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  Object.defineProperty(navigator, "onLine", { configurable: true, get: () => true });
  native = installFakeNative();
  installFakeShell(native, [monitor("eDP-1")]);
  native.on("init_database", () => ({ collections: [], settings: { auto_sync_enabled: "false", feedback_user_name: "Ana" } }));
  native.on("search_songs", () => ({ songs: [], total_count: 0 }));
  native.on("check_connectivity", () => true);
  ({ MainApp } = await import("./MainApp"));
});
afterEach(() => {
  cleanup();
  delete window.__TESSIVO__;
});

describe("the console's own dialogs and banner", () => {
  it("Suporte opens the feedback dialog with the stored name", async () => {
    render(<MainApp />);
    fireEvent.click(await screen.findByTitle("Suporte"));
    const dialog = await screen.findByRole("dialog", { name: "Suporte e Feedback" });
    expect((dialog.querySelector("#feedback-name") as HTMLInputElement).value).toBe("Ana");
  });

  it("a saved crash report is offered, and a found release shows the banner", async () => {
    native.on("check_crash_report", () => ({
      report_id: "r1",
      error_message: "x",
      error_details: "",
      action_log: [],
      os_info: "",
      timestamp: "2026-12-14T17:02:03+00:00",
    }));
    native.on("plugin:updater|check", () => ({ rid: 1, version: "0.4.0" }));
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      render(<MainApp />);
      await screen.findByRole("dialog", { name: "Fechamento inesperado detectado" });
      await vi.advanceTimersByTimeAsync(5000);
      await waitFor(() => expect(screen.getByText("Nova versão 0.4.0 disponível")).toBeTruthy());
    } finally {
      vi.useRealTimers();
    }
  });
});
