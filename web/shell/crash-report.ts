// The crash report an earlier run left behind: offered once the machine is online, then sent
// or discarded on the operator's word.
import { useCallback, useEffect, useState } from "react";
import { invoke } from "../bridge";

export interface ActionEntry {
  action: string;
  details: string;
  timestamp: string;
}

export interface CrashData {
  report_id: string;
  error_message: string;
  error_details: string;
  action_log: ActionEntry[];
  os_info: string;
  timestamp: string;
  app_version?: string | null;
  phase?: string | null;
}

export const SEND_FAILED = "Erro ao enviar o relatório";

/** Local date and time of an RFC 3339 text; the text itself when it cannot be read. */
export function formatReportTime(time: string): string {
  try {
    const date = new Date(time);
    if (Number.isNaN(date.getTime())) throw new RangeError(time);
    return date.toLocaleString("pt-BR");
  } catch {
    return time;
  }
}

export interface CrashReport {
  crashData: CrashData | null;
  isOpen: boolean;
  isSending: boolean;
  error: string | null;
  send: () => Promise<void>;
  dismiss: () => Promise<void>;
}

export function useCrashReport(): CrashReport {
  const [crashData, setCrashData] = useState<CrashData | null>(null);
  const [isOpen, setIsOpen] = useState(false);
  const [isSending, setIsSending] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let mounted = true;
    invoke<CrashData | null>("check_crash_report").then(
      (report) => {
        if (!mounted || !report) return;
        setCrashData(report);
        if (navigator.onLine) setIsOpen(true);
      },
      () => {},
    );
    return () => {
      mounted = false;
    };
  }, []);

  useEffect(() => {
    if (!crashData) return;
    const online = () => setIsOpen(true);
    window.addEventListener("online", online);
    return () => window.removeEventListener("online", online);
  }, [crashData]);

  const send = useCallback(async () => {
    if (!crashData) return;
    setIsSending(true);
    setError(null);
    try {
      await invoke("send_crash_report");
      setIsOpen(false);
      setCrashData(null);
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : SEND_FAILED);
    } finally {
      setIsSending(false);
    }
  }, [crashData]);

  const dismiss = useCallback(async () => {
    if (!crashData) return;
    await invoke("dismiss_crash_report").catch(() => {});
    setIsOpen(false);
    setCrashData(null);
  }, [crashData]);

  return { crashData, isOpen, isSending, error, send, dismiss };
}
