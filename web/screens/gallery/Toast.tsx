import { CircleCheck } from "lucide-react";

export interface ToastProps {
  isVisible: boolean;
  message: string;
}

/** The status message in the bottom-right corner of the positioned panel around it; its owner decides how long it shows. */
export function Toast({ isVisible, message }: ToastProps) {
  return (
    <div role="status" aria-live="polite" aria-atomic="true" className="pointer-events-none absolute bottom-6 right-6 z-50">
      {isVisible && (
        <div className="toast-enter pointer-events-auto flex max-w-md items-center gap-2.5 rounded-xl border border-primary/20 bg-popover/95 px-4 py-3 shadow-lg backdrop-blur">
          <CircleCheck className="h-4 w-4 shrink-0 text-primary" aria-hidden />
          <span className="text-[13px] font-medium text-popover-foreground">{message}</span>
        </div>
      )}
    </div>
  );
}
