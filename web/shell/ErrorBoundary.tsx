// Outermost component of both windows: a failure while drawing is saved as a crash report and
// replaced by a screen that needs neither the style sheet nor the theme. In the projection window
// that screen is plain black: the audience sees no error and there is nothing there to click.
import { Component, type CSSProperties, type ErrorInfo, type FocusEvent, type ReactNode } from "react";
import { APP_VERSION, invoke, reportError } from "../bridge";

export const BOUNDARY_SOURCE = "boot.errorBoundary";
/** The phase of reports written here; the boot sequence writes "bootstrap", the panic hook its own. */
export const RENDER_PHASE = "render";

interface Props {
  children?: ReactNode;
}

interface State {
  hasError: boolean;
  errorMessage: string;
  isRelaunching: boolean;
}

/** The audience's page: the projection route, whichever window shows it. */
export function isProjectionPage(): boolean {
  return typeof window !== "undefined" && window.location.hash.startsWith("#/projection");
}

function messageOf(error: unknown): string {
  const message = error instanceof Error ? error.message : (error as { message?: unknown } | null)?.message;
  if (typeof message === "string" && message !== "") return message;
  return String(error);
}

function stackOf(error: unknown, componentStack: string | null | undefined): string | null {
  const stack = error instanceof Error ? error.stack : undefined;
  if (stack) return stack;
  return componentStack || null;
}

const styles = {
  panel: {
    position: "fixed",
    top: 0,
    left: 0,
    width: "100vw",
    height: "100vh",
    display: "flex",
    flexDirection: "column",
    alignItems: "center",
    justifyContent: "center",
    background: "#060810",
    color: "#ffffff",
    fontFamily: "'Inter', system-ui, sans-serif",
    padding: "32px",
    boxSizing: "border-box",
    zIndex: 99999,
  },
  column: { maxWidth: "520px", width: "100%", textAlign: "center" },
  heading: { fontSize: "24px", fontWeight: 700, marginBottom: "12px", marginTop: 0, letterSpacing: "-0.5px" },
  text: { fontSize: "14px", fontWeight: 500, color: "rgba(255, 255, 255, 0.6)", lineHeight: 1.5, marginBottom: "24px", marginTop: 0 },
  message: {
    textAlign: "left",
    fontFamily: "ui-monospace, SFMono-Regular, Menlo, Monaco, monospace",
    fontSize: "12px",
    color: "rgba(255, 255, 255, 0.85)",
    background: "rgba(255, 255, 255, 0.04)",
    border: "1px solid rgba(255, 255, 255, 0.08)",
    borderRadius: "8px",
    padding: "16px",
    marginBottom: "24px",
    wordBreak: "break-word",
    overflowWrap: "anywhere",
    maxHeight: "180px",
    overflowY: "auto",
  },
  buttons: { display: "flex", flexWrap: "wrap", justifyContent: "center", gap: "12px" },
  button: { borderRadius: "8px", padding: "12px 24px", fontSize: "14px", fontWeight: 600, cursor: "pointer", fontFamily: "inherit" },
  restart: { background: "#ffffff", color: "#060810", border: "none" },
  close: { background: "transparent", color: "rgba(255, 255, 255, 0.7)", border: "1px solid rgba(255, 255, 255, 0.2)" },
  footer: { fontSize: "11px", color: "rgba(255, 255, 255, 0.3)", letterSpacing: "0.5px", marginTop: "32px" },
  blank: { position: "fixed", top: 0, left: 0, width: "100vw", height: "100vh", background: "#000000", zIndex: 99999 },
} satisfies Record<string, CSSProperties>;

const showOutline = (event: FocusEvent<HTMLButtonElement>) => {
  event.currentTarget.style.outline = "2px solid #fff";
  event.currentTarget.style.outlineOffset = "2px";
};
const hideOutline = (event: FocusEvent<HTMLButtonElement>) => {
  event.currentTarget.style.outline = "none";
};

export class ErrorBoundary extends Component<Props, State> {
  state: State = { hasError: false, errorMessage: "", isRelaunching: false };

  static getDerivedStateFromError(error: unknown): Partial<State> {
    return { hasError: true, errorMessage: messageOf(error) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    try {
      reportError(BOUNDARY_SOURCE, error);
    } catch {
      // telemetry must not stand between the failure and its report
    }
    invoke("report_boot_error", {
      phase: RENDER_PHASE,
      message: messageOf(error),
      stack: stackOf(error, info?.componentStack),
    }).catch(() => console.error("[ErrorBoundary] Falha ao reportar boot error:", error));
  }

  private relaunch = async () => {
    this.setState({ isRelaunching: true });
    try {
      await invoke("plugin:process|restart");
    } catch (error) {
      console.error("[ErrorBoundary] relaunch() falhou:", error);
      this.setState({ isRelaunching: false });
    }
  };

  private close = async () => {
    try {
      await invoke("plugin:process|exit", { code: 1 });
    } catch (error) {
      console.error("[ErrorBoundary] exit() falhou:", error);
    }
  };

  render() {
    if (!this.state.hasError) return this.props.children;
    if (isProjectionPage()) return <div data-testid="projection-error" style={styles.blank} />;
    const { errorMessage, isRelaunching } = this.state;
    const platform = (typeof navigator !== "undefined" && navigator.platform) || "unknown";
    return (
      <div style={styles.panel}>
        <div style={styles.column}>
          <h1 style={styles.heading}>Erro ao iniciar o app</h1>
          <p style={styles.text}>
            Tivemos um problema inesperado ao carregar o Tessivo. Tente reiniciar — se persistir, o relatório de erro foi salvo e
            será enviado automaticamente na próxima abertura.
          </p>
          <div role="region" aria-label="Mensagem de erro" style={styles.message}>
            {errorMessage}
          </div>
          <div style={styles.buttons}>
            <button
              type="button"
              onClick={this.relaunch}
              disabled={isRelaunching}
              onFocus={showOutline}
              onBlur={hideOutline}
              style={{ ...styles.button, ...styles.restart }}
            >
              {isRelaunching ? "Reiniciando..." : "Reiniciar app"}
            </button>
            <button type="button" onClick={this.close} onFocus={showOutline} onBlur={hideOutline} style={{ ...styles.button, ...styles.close }}>
              Fechar
            </button>
          </div>
          <div style={styles.footer}>
            v{APP_VERSION} · {platform}
          </div>
        </div>
      </div>
    );
  }
}
