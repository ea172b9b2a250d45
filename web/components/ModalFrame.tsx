import { useRef, type ReactNode, type RefObject } from "react";
import type { LucideIcon } from "lucide-react";
import { useFocusTrap } from "./focus-trap";

export interface ModalFrameProps {
  /** id of the title, named by the dialog's aria-labelledby */
  titleId: string;
  title: ReactNode;
  subtitle: ReactNode;
  icon: LucideIcon;
  /** colour classes of the icon tile */
  tone: string;
  /** "wide" dialogs hold forms or reports; "narrow" ones a short question */
  size?: "narrow" | "wide";
  /** space below the head: the question dialogs without a body text keep more */
  headSpacing?: "mb-4" | "mb-5";
  /** backdrop click, Escape and the focus trap's close all end here */
  onClose: () => void;
  initialFocusRef?: RefObject<HTMLElement | null>;
  children: ReactNode;
}

const SIZES = { narrow: "w-full max-w-sm", wide: "mx-4 w-full max-w-[28rem]" };

/** The frame every modal dialog shares: backdrop, box, head and focus handling. */
export function ModalFrame({ titleId, title, subtitle, icon: Icon, tone, size = "narrow", headSpacing = "mb-4", onClose, initialFocusRef, children }: ModalFrameProps) {
  const dialogRef = useRef<HTMLDivElement>(null);
  useFocusTrap(dialogRef, onClose, { initialFocusRef });
  const wide = size === "wide";
  return (
    <div role="presentation" className="modal-backdrop fixed inset-0 z-50 flex items-center justify-center" onClick={onClose}>
      <div
        ref={dialogRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        className={`modal-content ${SIZES[size]} rounded-2xl border border-border bg-card p-6 text-card-foreground shadow-2xl`}
        onClick={(event) => event.stopPropagation()}
      >
        <div className={`${headSpacing} flex items-center gap-3`}>
          <div className={`flex h-10 w-10 ${wide ? "shrink-0 " : ""}items-center justify-center rounded-xl ${tone}`}>
            <Icon className="h-5 w-5" aria-hidden />
          </div>
          <div>
            <h2 id={titleId} className="text-[15px] font-bold">
              {title}
            </h2>
            <p className="text-[11px] text-muted-foreground">{subtitle}</p>
          </div>
        </div>
        {children}
      </div>
    </div>
  );
}
