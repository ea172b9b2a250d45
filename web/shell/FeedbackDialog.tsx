import { Check, LoaderCircle, MessageSquare, Send, WifiOff, X } from "lucide-react";
import { ModalFrame } from "../components/ModalFrame";
import type { Feedback } from "./feedback";

export type FeedbackDialogProps = Pick<
  Feedback,
  "isOpen" | "isOnline" | "isSending" | "error" | "success" | "name" | "message" | "setName" | "setMessage" | "send" | "close"
>;

export function FeedbackDialog(props: FeedbackDialogProps) {
  if (!props.isOpen) return null;
  return <DialogBody {...props} />;
}

const LABEL = "mb-1 block text-[12px] font-medium text-foreground/70";
const FIELD =
  "w-full rounded-xl border border-border bg-background px-3 py-2 text-[13px] outline-none focus:ring-2 focus:ring-primary disabled:opacity-60";

function DialogBody({ isOnline, isSending, error, success, name, message, setName, setMessage, send, close }: FeedbackDialogProps) {
  const blank = name.trim() === "" || message.trim() === "";
  return (
    <ModalFrame
      titleId="feedback-modal-title"
      title="Suporte e Feedback"
      subtitle="Envie sua mensagem para nossa equipe"
      icon={MessageSquare}
      tone="border border-primary/20 bg-primary/10 text-primary"
      size="wide"
      onClose={close}
    >

      {!isOnline ? (
        <div className="flex flex-col items-center gap-3 py-6">
          <div className="flex h-12 w-12 items-center justify-center rounded-full bg-warning/15 text-warning">
            <WifiOff className="h-6 w-6" aria-hidden />
          </div>
          <p className="text-[13px] font-medium">Sem conexão com a internet</p>
          <p className="text-center text-[11px] text-muted-foreground">
            É necessário estar conectado à internet para enviar mensagens de suporte.
          </p>
          <button type="button" onClick={close} className="flex items-center gap-2 rounded-lg border border-border px-4 py-2 text-[13px] font-semibold">
            <X className="h-4 w-4" aria-hidden />
            Fechar
          </button>
        </div>
      ) : success ? (
        <div aria-live="polite" className="flex flex-col items-center gap-3 py-6">
          <div className="flex h-12 w-12 items-center justify-center rounded-full bg-success/15 text-success">
            <Check className="h-6 w-6" aria-hidden />
          </div>
          <p className="text-[13px] font-medium">Feedback enviado com sucesso!</p>
          <p className="text-[11px] text-muted-foreground">Obrigado por nos ajudar a melhorar o Tessivo.</p>
        </div>
      ) : (
        <>
          {error && (
            <div role="alert" className="mb-4 rounded-lg border border-destructive/20 bg-destructive/10 p-3 text-[12px] text-destructive">
              {error}. Tente novamente.
            </div>
          )}
          <div className="mb-5 space-y-3">
            <div>
              <label htmlFor="feedback-name" className={LABEL}>
                Nome
              </label>
              <input
                id="feedback-name"
                type="text"
                placeholder="Seu nome"
                value={name}
                disabled={isSending}
                onChange={(event) => setName(event.target.value)}
                className={FIELD}
              />
            </div>
            <div>
              <label htmlFor="feedback-message" className={LABEL}>
                Feedback ou suporte
              </label>
              <textarea
                id="feedback-message"
                rows={4}
                placeholder="Descreva seu problema, sugestão ou feedback..."
                value={message}
                disabled={isSending}
                onChange={(event) => setMessage(event.target.value)}
                className={`${FIELD} resize-none`}
              />
            </div>
          </div>
          <div className="flex gap-3">
            <button
              type="button"
              onClick={close}
              disabled={isSending}
              className="flex flex-1 items-center justify-center gap-2 rounded-lg border border-border px-4 py-2 text-[13px] font-semibold text-muted-foreground disabled:opacity-50"
            >
              <X className="h-4 w-4" aria-hidden />
              Cancelar
            </button>
            <button
              type="button"
              onClick={() => void send()}
              disabled={isSending || blank}
              className="flex flex-1 items-center justify-center gap-2 rounded-lg bg-primary px-4 py-2 text-[13px] font-semibold text-white disabled:opacity-50"
            >
              {isSending ? <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden /> : <Send className="h-4 w-4" aria-hidden />}
              {isSending ? "Enviando…" : "Enviar"}
            </button>
          </div>
        </>
      )}
    </ModalFrame>
  );
}
