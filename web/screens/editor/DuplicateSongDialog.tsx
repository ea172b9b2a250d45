import { useRef } from "react";
import { TriangleAlert } from "lucide-react";
import { ModalFrame } from "../../components/ModalFrame";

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
  const okRef = useRef<HTMLButtonElement>(null);
  return (
    <ModalFrame
      titleId="duplicate-song-title"
      title="Louvor Duplicado"
      subtitle="Este louvor já existe na lista"
      icon={TriangleAlert}
      tone="bg-warning/15 text-warning"
      onClose={onClose}
      initialFocusRef={okRef}
    >
      <p className="mb-5 text-sm">
        O louvor <strong>"{title}"</strong> já está cadastrado na biblioteca.
      </p>
      <button ref={okRef} type="button" onClick={onClose} className="w-full rounded-lg bg-primary px-4 py-2 text-sm font-semibold text-primary-foreground">
        Entendi
      </button>
    </ModalFrame>
  );
}
