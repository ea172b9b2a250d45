import { useRef } from "react";
import { TriangleAlert } from "lucide-react";
import { useFocusTrap } from "../../shell/focus-trap";

export interface DuplicateSongDialogProps {
  isOpen: boolean;
  title: string;
  onClose: () => void;
}

export function DuplicateSongDialog({ isOpen, title, onClose }: DuplicateSongDialogProps) {
  if (!isOpen) return null;
  return <DialogBody title={title} onClose={onClose} />;
}

function DialogBody({ title, onClose }: Omit<DuplicateSongDialogProps, "isOpen">) {
  const dialogRef = useRef<HTMLDivElement>(null);
  const okRef = useRef<HTMLButtonElement>(null);
  useFocusTrap(dialogRef, onClose, { initialFocusRef: okRef });
  return (
    <div role="presentation" className="modal-backdrop fixed inset-0 z-50 flex items-center justify-center" onClick={onClose}>
      <div
        ref={dialogRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby="duplicate-song-title"
        tabIndex={-1}
        className="modal-content w-full max-w-sm rounded-2xl border border-border bg-card p-6 text-card-foreground shadow-2xl"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="mb-4 flex items-center gap-3">
          <div className="flex h-10 w-10 items-center justify-center rounded-xl bg-warning/15 text-warning">
            <TriangleAlert className="h-5 w-5" aria-hidden />
          </div>
          <div>
            <h2 id="duplicate-song-title" className="text-[15px] font-bold">
              Louvor Duplicado
            </h2>
            <p className="text-[11px] text-muted-foreground">Este louvor já existe na lista</p>
          </div>
        </div>
        <p className="mb-5 text-sm">
          O louvor <strong>"{title}"</strong> já está cadastrado na biblioteca.
        </p>
        <button ref={okRef} type="button" onClick={onClose} className="w-full rounded-lg bg-primary px-4 py-2 text-sm font-semibold text-primary-foreground">
          Entendi
        </button>
      </div>
    </div>
  );
}
