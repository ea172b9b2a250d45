import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { installFakeNative, flush, deferred, type FakeNative } from "../test/fake-native";
import { APP_VERSION } from "../bridge";
import { ErrorBoundary, BOUNDARY_SOURCE, RENDER_PHASE } from "./ErrorBoundary";
import { useCrashReport, formatReportTime, type CrashData } from "./crash-report";
import { CrashReportDialog } from "./CrashReportDialog";

let native: FakeNative;
let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  native = installFakeNative();
  errors = vi.spyOn(console, "error").mockImplementation(() => {});
  setOnline(true);
});
afterEach(() => {
  cleanup();
  delete window.__TESSIVO__;
});

function setOnline(value: boolean) {
  Object.defineProperty(navigator, "onLine", { configurable: true, get: () => value });
}

const REPORT: CrashData = {
  report_id: "0f8fad5b-d9cb-469f-a165-70867728950e",
  error_message: "Falha no desenho",
  error_details: "at Panel (panel.tsx:3:9)",
  action_log: [
    { action: "project_song", details: '{"title":"Grande é o Senhor"}', timestamp: "2026-12-14T17:02:03+00:00" },
    { action: "stop_projection", details: "{}", timestamp: "2026-12-14T17:02:05+00:00" },
  ],
  os_info: "linux x86_64",
  timestamp: "2026-12-14T17:02:06.123+00:00",
  app_version: "0.3.2",
  phase: "native_panic",
};

function Thrower({ value }: { value: unknown }): never {
  throw value;
}

function boundaryReports() {
  return native.callsOf("report_boot_error");
}

function trackedErrors() {
  return native
    .callsOf("track_event")
    .filter((c) => c.eventType === "error")
    .map((c) => JSON.parse(c.payload as string));
}

describe("error boundary", () => {
  // thrown value, message shown and saved, stack saved, message of the telemetry event
  it.each<[string, unknown, string, "error-stack" | "component-stack", string]>([
    ["an error object", new Error("Cannot read properties of undefined"), "Cannot read properties of undefined", "error-stack", "Cannot read properties of undefined"],
    ["an error with no message", new TypeError(""), "TypeError", "error-stack", ""],
    ["a thrown text", "quebrou", "quebrou", "component-stack", "quebrou"],
    ["a thrown number", 42, "42", "component-stack", "42"],
  ])("%s: reported as a crash and as telemetry, its message shown", async (_name, thrown, message, stack, tracked) => {
    render(
      <ErrorBoundary>
        <Thrower value={thrown} />
      </ErrorBoundary>,
    );
    await flush();
    expect(screen.getByText("Erro ao iniciar o app")).toBeTruthy();
    expect(screen.getByRole("region", { name: "Mensagem de erro" }).textContent).toBe(message);
    const [report] = boundaryReports();
    expect(report.phase).toBe(RENDER_PHASE);
    expect(RENDER_PHASE).not.toBe("bootstrap");
    expect(report.message).toBe(message);
    if (stack === "error-stack") expect(report.stack).toBe((thrown as Error).stack);
    else expect(String(report.stack)).toContain("Thrower");
    expect(trackedErrors()).toEqual([{ source: BOUNDARY_SOURCE, message: tracked }]);
    expect(BOUNDARY_SOURCE.startsWith("boot.")).toBe(true);
  });

  it("shows the page while nothing fails, and the version and platform on the error screen", async () => {
    const { rerender } = render(
      <ErrorBoundary>
        <p>console</p>
      </ErrorBoundary>,
    );
    expect(screen.getByText("console")).toBeTruthy();
    rerender(
      <ErrorBoundary>
        <Thrower value={new Error("x")} />
      </ErrorBoundary>,
    );
    expect(screen.queryByText("console")).toBeNull();
    expect(screen.getByText(`v${APP_VERSION} · ${navigator.platform || "unknown"}`)).toBeTruthy();
    // Once failed it stays failed, even when the children would draw again.
    rerender(
      <ErrorBoundary>
        <p>console</p>
      </ErrorBoundary>,
    );
    expect(screen.queryByText("console")).toBeNull();
  });

  it("a refused crash report is written to the console and the screen stays", async () => {
    native.on("report_boot_error", () => {
      throw "Erro ao gravar boot error: disco cheio";
    });
    const thrown = new Error("x");
    render(
      <ErrorBoundary>
        <Thrower value={thrown} />
      </ErrorBoundary>,
    );
    await flush();
    expect(errors).toHaveBeenCalledWith("[ErrorBoundary] Falha ao reportar boot error:", thrown);
    expect(screen.getByText("Erro ao iniciar o app")).toBeTruthy();
  });

  it("restart: disabled while asked, enabled again after a failure", async () => {
    const answer = deferred<unknown>();
    native.on("plugin:process|restart", () => answer.promise);
    render(
      <ErrorBoundary>
        <Thrower value={new Error("x")} />
      </ErrorBoundary>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Reiniciar app" }));
    const busy = screen.getByRole("button", { name: "Reiniciando..." }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    await act(async () => {
      answer.reject("Command plugin:process|restart not allowed by ACL");
      await flush();
    });
    expect(errors).toHaveBeenCalledWith("[ErrorBoundary] relaunch() falhou:", "Command plugin:process|restart not allowed by ACL");
    expect((screen.getByRole("button", { name: "Reiniciar app" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("close exits with code 1; a refused exit is logged and the screen stays", async () => {
    render(
      <ErrorBoundary>
        <Thrower value={new Error("x")} />
      </ErrorBoundary>,
    );
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Fechar" }));
      await new Promise((r) => setTimeout(r, 20));
    });
    expect(native.callsOf("plugin:process|exit")).toEqual([{ code: 1 }]);
    native.on("plugin:process|exit", () => {
      throw "Command plugin:process|exit not found";
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Fechar" }));
      await new Promise((r) => setTimeout(r, 20));
    });
    expect(errors).toHaveBeenCalledWith("[ErrorBoundary] exit() falhou:", "Command plugin:process|exit not found");
    expect(screen.getByText("Erro ao iniciar o app")).toBeTruthy();
  });

  it("in the projection window: black for the audience, reported all the same, no way to end the program", async () => {
    window.location.hash = "#/projection";
    try {
      const view = render(
        <ErrorBoundary>
          <Thrower value={new Error("Falha no slide")} />
        </ErrorBoundary>,
      );
      await flush();
      expect(view.container.textContent).toBe("");
      expect(screen.queryAllByRole("button")).toEqual([]);
      expect(screen.getByTestId("projection-error").style.background).toBe("rgb(0, 0, 0)");
      expect(boundaryReports()).toMatchObject([{ phase: RENDER_PHASE, message: "Falha no slide" }]);
      expect(trackedErrors()).toEqual([{ source: BOUNDARY_SOURCE, message: "Falha no slide" }]);
      expect(native.callsOf("plugin:process|exit")).toEqual([]);
    } finally {
      window.location.hash = "";
    }
  });
});

function renderCrashReport() {
  return renderHook(() => useCrashReport());
}

describe("saved crash report", () => {
  it.each<[string, boolean, unknown, boolean]>([
    ["a report while online", true, REPORT, true],
    ["a report while offline", false, REPORT, false],
    ["no report", true, null, false],
  ])("%s: dialog open %s", async (_name, online, answer, opens) => {
    setOnline(online);
    native.on("check_crash_report", () => answer);
    const { result } = renderCrashReport();
    await act(flush);
    expect(result.current.isOpen).toBe(opens);
    expect(result.current.crashData).toEqual(answer);
    expect(native.callsOf("check_crash_report")).toHaveLength(1);
  });

  it("a failed check leaves everything closed and logs nothing", async () => {
    native.on("check_crash_report", () => {
      throw "Erro ao ler crash report: Permission denied (os error 13)";
    });
    const { result } = renderCrashReport();
    await act(flush);
    expect(result.current).toMatchObject({ crashData: null, isOpen: false, error: null });
    expect(errors).not.toHaveBeenCalled();
  });

  it("offline at start, the first online event opens it; without a report it does not", async () => {
    setOnline(false);
    native.on("check_crash_report", () => REPORT);
    const { result } = renderCrashReport();
    await act(flush);
    expect(result.current.isOpen).toBe(false);
    act(() => void window.dispatchEvent(new Event("online")));
    expect(result.current.isOpen).toBe(true);

    native.on("check_crash_report", () => null);
    const other = renderCrashReport();
    await act(flush);
    act(() => void window.dispatchEvent(new Event("online")));
    expect(other.result.current.isOpen).toBe(false);
  });

  it.each<[string, () => unknown, string | null]>([
    ["delivered", () => null, null],
    ["the native side refuses", () => Promise.reject("Falha ao enviar crash report: Connection refused"), "Erro ao enviar o relatório"],
    ["the webhook answers an error status", () => Promise.reject("Webhook retornou status 500"), "Erro ao enviar o relatório"],
  ])("send, %s", async (_name, answer, shown) => {
    native.on("check_crash_report", () => REPORT);
    native.on("send_crash_report", answer);
    const { result } = renderCrashReport();
    await act(flush);
    await act(() => result.current.send());
    expect(result.current.error).toBe(shown);
    expect(result.current.isOpen).toBe(shown !== null);
    expect(result.current.crashData).toEqual(shown === null ? null : REPORT);
    expect(result.current.isSending).toBe(false);
  });

  it("a second send clears the earlier error at once", async () => {
    native.on("check_crash_report", () => REPORT);
    native.on("send_crash_report", () => Promise.reject("Falha ao enviar crash report: timeout"));
    const { result } = renderCrashReport();
    await act(flush);
    await act(() => result.current.send());
    const second = deferred<unknown>();
    native.on("send_crash_report", () => second.promise);
    let sending!: Promise<void>;
    act(() => void (sending = result.current.send()));
    expect(result.current).toMatchObject({ isSending: true, error: null });
    await act(async () => {
      second.resolve(null);
      await sending;
    });
    expect(result.current.isOpen).toBe(false);
  });

  it.each([
    ["answered", () => null],
    ["failing", () => Promise.reject("Erro ao remover crash report: Permission denied (os error 13)")],
  ])("dismiss, %s: the dialog closes all the same", async (_name, answer) => {
    native.on("check_crash_report", () => REPORT);
    native.on("dismiss_crash_report", answer);
    const { result } = renderCrashReport();
    await act(flush);
    await act(() => result.current.dismiss());
    expect(result.current).toMatchObject({ isOpen: false, crashData: null });
    expect(native.callsOf("dismiss_crash_report")).toEqual([{}]);
  });

  it("send and dismiss without a report do nothing", async () => {
    const { result } = renderCrashReport();
    await act(flush);
    await act(() => result.current.send());
    await act(() => result.current.dismiss());
    expect(native.callsOf("send_crash_report")).toHaveLength(0);
    expect(native.callsOf("dismiss_crash_report")).toHaveLength(0);
  });
});

describe("crash report dialog", () => {
  function Harness() {
    const report = useCrashReport();
    return <CrashReportDialog {...report} onSend={report.send} onDismiss={report.dismiss} />;
  }

  it("shows the record, focuses Descartar, and a failed send shows the error with the retry hint", async () => {
    native.on("check_crash_report", () => REPORT);
    native.on("send_crash_report", () => Promise.reject("Falha ao enviar crash report: Connection refused"));
    render(<Harness />);
    await act(flush);
    const dialog = screen.getByRole("dialog", { name: "Fechamento inesperado detectado" });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Descartar" }));
    expect(dialog.textContent).toContain(`ID: ${REPORT.report_id}`);
    expect(dialog.textContent).toContain("Detalhes: at Panel (panel.tsx:3:9)");
    expect(dialog.textContent).toContain("SO: linux x86_64");
    expect(dialog.textContent).toContain("Últimas ações:");
    expect(dialog.textContent).toContain('{"title":"Grande é o Senhor"}');
    // "{}" details show only time and action.
    const rows = dialog.querySelectorAll("li");
    expect(rows[1].children).toHaveLength(2);
    expect(dialog.textContent).not.toContain("native_panic");

    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Enviar relatório" }));
      await flush();
    });
    expect(screen.getByRole("alert").textContent).toBe("Erro ao enviar o relatório. Tente novamente.");
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it("leaves out empty details, system and action log", async () => {
    native.on("check_crash_report", () => ({ ...REPORT, error_details: "", os_info: "", action_log: [] }));
    render(<Harness />);
    await act(flush);
    const text = screen.getByRole("dialog").textContent ?? "";
    expect(text).not.toContain("Detalhes:");
    expect(text).not.toContain("SO:");
    expect(text).not.toContain("Últimas ações:");
  });

  it("while sending both buttons are disabled; the backdrop still discards and the late answer changes nothing", async () => {
    const answer = deferred<unknown>();
    native.on("check_crash_report", () => REPORT);
    native.on("send_crash_report", () => answer.promise);
    render(<Harness />);
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "Enviar relatório" }));
    expect((screen.getByRole("button", { name: "Enviando…" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Descartar" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => {
      fireEvent.click(document.querySelector(".modal-backdrop")!);
      await flush();
    });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(native.callsOf("dismiss_crash_report")).toHaveLength(1);
    await act(async () => {
      answer.reject("Falha ao enviar crash report: timeout");
      await flush();
    });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("Escape discards the report", async () => {
    native.on("check_crash_report", () => REPORT);
    render(<Harness />);
    await act(flush);
    await act(async () => {
      fireEvent.keyDown(document, { key: "Escape" });
      await flush();
    });
    expect(native.callsOf("dismiss_crash_report")).toHaveLength(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("formatReportTime", () => {
  it.each([
    ["2026-12-14T17:02:03+00:00", new Date("2026-12-14T17:02:03Z").toLocaleString("pt-BR")],
    ["2026-12-14T17:02:03.123456700+00:00", new Date("2026-12-14T17:02:03.123Z").toLocaleString("pt-BR")],
    ["não é uma data", "não é uma data"],
  ])("%s", (input, shown) => {
    expect(formatReportTime(input)).toBe(shown);
  });
});
