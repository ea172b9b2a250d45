import { useEffect, useRef, type ReactNode } from "react";
import { ChevronDown, ChevronUp } from "lucide-react";
import type { ClockControls } from "./use-clock-controls";
import type { TimerField } from "./controller";
import { startHoldRepeat } from "./hold-repeat";
import { NumberField, parseWholeNumber } from "../../components/NumberField";

const FIELDS: { field: TimerField; label: string }[] = [
  { field: "hours", label: "Horas" },
  { field: "minutes", label: "Minutos" },
  { field: "seconds", label: "Segundos" },
];

export function TimerEditor({ controls }: { controls: ClockControls }) {
  return (
    <div className="flex flex-col items-center gap-4">
      <div className="flex items-center gap-3">
        {FIELDS.map(({ field, label }, i) => (
          <div key={field} className="flex items-center gap-3">
            {i > 0 && <span className="font-mono text-5xl font-bold text-muted-foreground">:</span>}
            <TimerFieldControl
              label={label}
              value={controls[field]}
              disabled={controls.isRunning}
              onIncrement={() => controls.increment(field)}
              onDecrement={() => controls.decrement(field)}
              onChange={(value) => controls.typeField(field, value)}
              onCommit={controls.commitTyped}
            />
          </div>
        ))}
      </div>
      {controls.isFinished && <p className="animate-pulse text-lg font-bold text-destructive">Timer finalizado!</p>}
    </div>
  );
}

export interface TimerFieldControlProps {
  label: string;
  value: number;
  disabled: boolean;
  onIncrement: () => void;
  onDecrement: () => void;
  /** Takes the number as typed; it is carried and clamped by onCommit. */
  onChange: (value: number) => void;
  onCommit: () => void;
}

export function TimerFieldControl({ label, value, disabled, onIncrement, onDecrement, onChange, onCommit }: TimerFieldControlProps) {
  return (
    <div className="flex flex-col items-center gap-1">
      <span className="text-[11px] font-semibold uppercase tracking-wide text-muted-foreground">{label}</span>
      <HoldButton label={`Aumentar ${label}`} disabled={disabled} action={onIncrement}>
        <ChevronUp className="h-5 w-5" aria-hidden />
      </HoldButton>
      <NumberField
        min={0}
        aria-label={label}
        value={value}
        readOnly={disabled}
        disabled={disabled}
        parse={parseWholeNumber}
        onChange={onChange}
        onBlur={onCommit}
        onKeyDown={(event) => {
          if (event.key === "Enter") onCommit();
        }}
        className="w-24 rounded-lg border border-border bg-card py-2 text-center font-mono text-5xl font-bold tabular-nums outline-none focus:border-primary/50 disabled:opacity-70"
      />
      <HoldButton label={`Diminuir ${label}`} disabled={disabled || value === 0} action={onDecrement}>
        <ChevronDown className="h-5 w-5" aria-hidden />
      </HoldButton>
    </div>
  );
}

// Acts once when pressed, then repeats while held; the repetition ends on release, when the
// pointer leaves, when the button is disabled and when the control goes away.
function HoldButton({ label, disabled, action, children }: { label: string; disabled: boolean; action: () => void; children: ReactNode }) {
  const cancelRef = useRef<(() => void) | null>(null);
  const actionRef = useRef(action);
  actionRef.current = action;
  const stop = () => {
    cancelRef.current?.();
    cancelRef.current = null;
  };
  useEffect(() => {
    if (disabled) stop();
  }, [disabled]);
  useEffect(() => stop, []);
  return (
    <button
      type="button"
      aria-label={label}
      disabled={disabled}
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        stop();
        actionRef.current();
        cancelRef.current = startHoldRepeat(() => actionRef.current());
      }}
      onPointerUp={stop}
      onPointerLeave={stop}
      onPointerCancel={stop}
      onClick={(event) => {
        // A key press clicks without a pointer: act once.
        if (event.detail === 0) actionRef.current();
      }}
      className="rounded-lg p-1.5 text-muted-foreground hover:bg-primary/10 hover:text-primary disabled:opacity-30 disabled:hover:bg-transparent"
    >
      {children}
    </button>
  );
}
