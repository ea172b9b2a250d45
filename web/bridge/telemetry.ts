// Fire-and-forget helpers every screen calls: none of them ever fails towards its caller.
import { useEffect } from "react";
import { invoke } from "./native";
import { APP_VERSION } from "./version";

function jsonText(value: unknown): string | null {
  try {
    return JSON.stringify(value) ?? null;
  } catch {
    return null;
  }
}

export function trackEvent(eventType: string, payload?: unknown): void {
  try {
    const text = payload ? jsonText(payload) : null;
    invoke("track_event", { eventType, payload: text }).catch(() => {});
  } catch {
    // telemetry never disturbs the page
  }
}

export function flushTelemetry(): void {
  try {
    invoke("flush_telemetry").catch(() => {});
  } catch {
    // ignored
  }
}

export function reportError(source: string, error: unknown): void {
  try {
    let message: string | undefined;
    if (error instanceof Error) message = error.message;
    else if (typeof error === "string") message = error;
    else message = jsonText(error) ?? undefined;
    trackEvent("error", message === undefined ? { source } : { source, message });
  } catch {
    // ignored
  }
}

export function logAction(action: string, details?: unknown): void {
  try {
    const text = details === undefined || details === null ? null : jsonText(details);
    invoke("log_action", { action, details: text }).catch(() => {});
  } catch {
    // ignored
  }
}

// The caller has already put the new value in memory; a failed write does not undo it.
export function saveSetting(key: string, value: string): void {
  invoke("save_setting", { key, value }).catch((error: unknown) => {
    console.error(`Erro ao salvar setting ${key}:`, error);
    reportError("store.saveSetting", error);
  });
  logAction("change_setting", { key });
}

// Once per page load, however often the console remounts.
let appOpenedSent = false;

export function useTelemetry(): { trackEvent: typeof trackEvent } {
  useEffect(() => {
    if (!appOpenedSent) {
      appOpenedSent = true;
      trackEvent("app_opened", { app_version: APP_VERSION });
    }
    const onOnline = () => flushTelemetry();
    window.addEventListener("online", onOnline);
    return () => window.removeEventListener("online", onOnline);
  }, []);
  return { trackEvent };
}
