import { useRef } from "react";
import { Trash } from "lucide-react";
import { useFocusTrap } from "../../shell/focus-trap";

export interface DeleteImageDialogProps {
  filename: string;
  onConfirm: () => void;
  onCancel: () => void;
}

export function DeleteImageDialog({ filename, onConfirm, onCancel }: DeleteImageDialogProps) {
  const dialogRef = useRef<HTMLDivElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  useFocusTrap(dialogRef, onCancel, { initialFocusRef: cancelRef });
  return (
    <div role="presentation" className="modal-backdrop fixed inset-0 z-50 flex items-center justify-center" onClick={onCancel}>
      <div
        ref={dialogRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby="delete-image-title"
        tabIndex={-1}
        className="modal-content w-full max-w-sm rounded-2xl border border-border bg-card p-6 text-card-foreground shadow-2xl"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="mb-4 flex items-center gap-3">
          <div className="flex h-10 w-10 items-center justify-center rounded-xl bg-destructive/15 text-destructive">
            <Trash className="h-5 w-5" aria-hidden />
          </div>
          <div>
            <h2 id="delete-image-title" className="text-[15px] font-bold">
              Excluir Imagem
            </h2>
            <p className="text-[11px] text-muted-foreground">Esta ação não pode ser desfeita</p>
          </div>
        </div>
        <p className="mb-5 text-sm">
          Tem certeza que deseja excluir <strong className="break-all">{filename}</strong>? Ela será removida permanentemente da galeria.
        </p>
        <div className="flex gap-3">
          <button ref={cancelRef} type="button" onClick={onCancel} className="flex-1 rounded-lg bg-secondary px-4 py-2 text-sm font-semibold text-secondary-foreground">
            Cancelar
          </button>
          <button type="button" onClick={onConfirm} className="flex-1 rounded-lg bg-destructive px-4 py-2 text-sm font-semibold text-destructive-foreground">
            Excluir
          </button>
        </div>
      </div>
    </div>
  );
}
