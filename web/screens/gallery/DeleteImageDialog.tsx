import { useRef } from "react";
import { Trash } from "lucide-react";
import { ModalFrame } from "../../components/ModalFrame";

export interface DeleteImageDialogProps {
  filename: string;
  onConfirm: () => void;
  onCancel: () => void;
}

export function DeleteImageDialog({ filename, onConfirm, onCancel }: DeleteImageDialogProps) {
  const cancelRef = useRef<HTMLButtonElement>(null);
  return (
    <ModalFrame
      titleId="delete-image-title"
      title="Excluir Imagem"
      subtitle="Esta ação não pode ser desfeita"
      icon={Trash}
      tone="bg-destructive/15 text-destructive"
      onClose={onCancel}
      initialFocusRef={cancelRef}
    >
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
    </ModalFrame>
  );
}
