import { useRef } from "react";
import { TriangleExclamationPoint } from "lucide-react";
import { useFocusTrap } from "./focus-trap";

export interface ConfirmStopProjectionDialogProps {
  isOpen: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmStopProjectionDialog({ isOpen, onConfirm, onCancel }: ConfirmStopProjectionDialogProps) {
  if (!isOpen) return null;
  return <DialogBody onConfirm={onConfirm} onCancel={onCancel} />;
}

function DialogBody({ onConfirm, onCancel }: Omit<ConfirmStopProjectionDialogProps, "isOpen">) {
  const dialogRef = useRef<HTMLDivElement>(null);
  const keepRef = useRef<HTMLButtonElement>(null);
  useFocusTrap(dialogRef, onCancel, { initialFocusRef: keepRef });
  return (
    <div role="presentation" className="modal-backdrop fixed inset-0 z-50 flex items-center justify-center" onClick={onCancel}>
      <div
        ref={dialogRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby="confirm-stop-title"
        tabIndex={-1}
        className="modal-content w-full max-w-sm rounded-2xl border border-border bg-card p-6 text-card-foreground shadow-2xl"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="mb-5 flex items-center gap-3">
          <div className="flex h-10 w-10 items-center justify-center rounded-xl bg-warning/15 text-warning">
            <TriangleExclamationPoint className="h-5 w-5" aria-hidden />
          </div>
          <div>
            <h2 id="confirm-stop-title" className="text-[15px] font-bold">
              Parar Projeção?
            </h2>
            <p className="text-[11px] text-muted-foreground">A projeção atual será interrompida ao trocar de aba.</p>
          </div>
        </div>
        <div className="flex gap-3">
          <button ref={keepRef} type="button" onClick={onCancel} className="flex-1 rounded-lg bg-secondary px-4 py-2 text-sm font-semibold text-secondary-foreground">
            Manter Projeção
          </button>
          <button type="button" onClick={onConfirm} className="flex-1 rounded-lg bg-destructive px-4 py-2 text-sm font-semibold text-destructive-foreground">
            Parar e Trocar
          </button>
        </div>
      </div>
    </div>
  );
}
