// A number field that may be emptied while typing: text that is not yet an accepted number stays
// in the field (and nothing is stored) until an accepted number is typed or the field is left,
// when it shows the stored value again.
import { useState, type InputHTMLAttributes } from "react";

export interface NumberFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "type" | "value" | "onChange"> {
  value: number;
  /** The number the text stands for, or null while it is not one the field accepts. */
  parse: (text: string) => number | null;
  onChange: (value: number) => void;
}

export function NumberField({ value, parse, onChange, onBlur, ...rest }: NumberFieldProps) {
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <input
      {...rest}
      type="number"
      value={draft ?? value}
      onChange={(event) => {
        const parsed = parse(event.target.value);
        if (parsed === null) {
          setDraft(event.target.value);
          return;
        }
        setDraft(null);
        onChange(parsed);
      }}
      onBlur={(event) => {
        setDraft(null);
        onBlur?.(event);
      }}
    />
  );
}

/** A font size: a positive number of pixels. */
export function parseSize(text: string): number | null {
  if (text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) && n > 0 ? n : null;
}

/** A timer field: a decimal integer, as typed (negative values are raised by the timer). */
export function parseWholeNumber(text: string): number | null {
  const n = parseInt(text, 10);
  return Number.isNaN(n) ? null : n;
}
