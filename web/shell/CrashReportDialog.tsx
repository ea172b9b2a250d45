import { LoaderCircle, Send, TriangleExclamationPoint, X } from "lucide-react";
import { ModalFrame } from "../components/ModalFrame";
import { formatReportTime, type ActionEntry, type CrashData } from "./crash-report";

export interface CrashReportDialogProps {
  crashData: CrashData | null;
  isOpen: boolean;
  isSending: boolean;
  error: string | null;
  onSend: () => void;
  onDismiss: () => void;
}

export function ActionLogRow({ entry }: { entry: ActionEntry }) {
  const showDetails = entry.details !== "" && entry.details !== "{}";
  return (
    <li className="flex items-start gap-2 text-[11px]">
      <span className="shrink-0 text-muted-foreground">{formatReportTime(entry.timestamp)}</span>
      <span className="font-medium">{entry.action}</span>
      {showDetails && <span className="min-w-0 truncate text-muted-foreground">{entry.details}</span>}
    </li>
  );
}

export function CrashReportDialog({ crashData, isOpen, ...rest }: CrashReportDialogProps) {
  if (!isOpen || !crashData) return null;
  return <DialogBody crashData={crashData} {...rest} />;
}

function DialogBody({ crashData, isSending, error, onSend, onDismiss }: Omit<CrashReportDialogProps, "isOpen"> & { crashData: CrashData }) {
  const buttonLook = "flex flex-1 items-center justify-center gap-2 rounded-lg px-4 py-2 text-[13px] font-semibold disabled:opacity-50";
  return (
    <ModalFrame
      titleId="crash-report-title"
      title="Fechamento inesperado detectado"
      subtitle={formatReportTime(crashData.timestamp)}
      icon={TriangleExclamationPoint}
      tone="border border-destructive/20 bg-destructive/10 text-destructive"
      size="wide"
      onClose={onDismiss}
    >
      <p className="mb-4 text-[13px] leading-relaxed text-foreground/60">
        A última execução do Tessivo foi encerrada de forma inesperada. Deseja enviar um relatório para nos ajudar a corrigir o
        problema?
      </p>
      {error && (
        <div role="alert" className="mb-4 rounded-lg border border-destructive/20 bg-destructive/10 p-3 text-[12px] text-destructive">
          {error}. Tente novamente.
        </div>
      )}
      <details className="mb-5 text-[11px]">
        <summary className="cursor-pointer text-muted-foreground">Ver dados que serão enviados</summary>
        <div className="mt-2 max-h-48 space-y-1 overflow-y-auto">
          <p>
            ID: <span className="font-mono">{crashData.report_id}</span>
          </p>
          <p>Erro: {crashData.error_message}</p>
          {crashData.error_details && <p>Detalhes: {crashData.error_details}</p>}
          {crashData.os_info && <p>SO: {crashData.os_info}</p>}
          {crashData.action_log.length > 0 && (
            <>
              <p className="font-semibold">Últimas ações:</p>
              <ul className="space-y-0.5">
                {crashData.action_log.map((entry, index) => (
                  <ActionLogRow key={index} entry={entry} />
                ))}
              </ul>
            </>
          )}
        </div>
      </details>
      <div className="flex gap-3">
        <button type="button" onClick={onDismiss} disabled={isSending} className={`${buttonLook} border border-border text-foreground`}>
          <X className="h-4 w-4" aria-hidden />
          Descartar
        </button>
        <button type="button" onClick={onSend} disabled={isSending} className={`${buttonLook} bg-primary text-white`}>
          {isSending ? <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden /> : <Send className="h-4 w-4" aria-hidden />}
          {isSending ? "Enviando…" : "Enviar relatório"}
        </button>
      </div>
    </ModalFrame>
  );
}
