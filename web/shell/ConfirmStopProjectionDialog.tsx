import { useRef } from "react";
import { TriangleExclamationPoint } from "lucide-react";
import { ModalFrame } from "../components/ModalFrame";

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
  const keepRef = useRef<HTMLButtonElement>(null);
  return (
    <ModalFrame
      titleId="confirm-stop-title"
      title="Parar Projeção?"
      subtitle="A projeção atual será interrompida ao trocar de aba."
      icon={TriangleExclamationPoint}
      tone="bg-warning/15 text-warning"
      headSpacing="mb-5"
      onClose={onCancel}
      initialFocusRef={keepRef}
    >
      <div className="flex gap-3">
        <button ref={keepRef} type="button" onClick={onCancel} className="flex-1 rounded-lg bg-secondary px-4 py-2 text-sm font-semibold text-secondary-foreground">
          Manter Projeção
        </button>
        <button type="button" onClick={onConfirm} className="flex-1 rounded-lg bg-destructive px-4 py-2 text-sm font-semibold text-destructive-foreground">
          Parar e Trocar
        </button>
      </div>
    </ModalFrame>
  );
}
