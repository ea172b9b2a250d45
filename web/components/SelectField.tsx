// The plain select: a trigger and a floating list of options.
import { Listbox, ListboxButton, ListboxOption, ListboxOptions } from "@headlessui/react";
import { Check, ChevronDown } from "lucide-react";

export interface SelectOption {
  value: string;
  label: string;
}

export interface SelectFieldProps {
  value: string;
  onChange: (value: string) => void;
  options: readonly SelectOption[];
  placeholder?: string;
  className?: string;
  id?: string;
  "aria-label"?: string;
}

export const TRIGGER_CLASS =
  "flex w-full items-center justify-between gap-2 rounded-lg border border-border bg-card px-3 py-3 text-left text-sm " +
  "outline-none focus:border-primary/50 data-[open]:border-primary/50";

export const LIST_CLASS =
  "z-[200] mt-1 max-h-60 overflow-y-auto rounded-lg border border-border bg-popover p-1 text-sm text-popover-foreground shadow-lg outline-none [--anchor-gap:4px]";

export function SelectField({ value, onChange, options, placeholder, className, id, "aria-label": ariaLabel }: SelectFieldProps) {
  const chosen = options.find((o) => o.value === value);
  return (
    <Listbox
      value={value}
      onChange={(next: string | null) => {
        // The list never empties the field.
        if (next !== null && next !== undefined) onChange(next);
      }}
    >
      <div className={className}>
        <ListboxButton id={id} aria-label={ariaLabel} className={TRIGGER_CLASS}>
          <span className="truncate">{chosen ? chosen.label : placeholder}</span>
          <ChevronDown className="h-4 w-4 shrink-0 opacity-60" aria-hidden />
        </ListboxButton>
        <ListboxOptions anchor="bottom start" className={`${LIST_CLASS} w-[var(--button-width)]`}>
          {options.map((option) => (
            <ListboxOption
              key={option.value}
              value={option.value}
              className="flex cursor-pointer items-center justify-between gap-2 rounded-md px-2 py-1.5 data-[focus]:bg-primary/10 data-[selected]:font-semibold"
            >
              {({ selected }) => (
                <>
                  <span className="truncate">{option.label}</span>
                  {selected && <Check className="h-4 w-4 text-primary" aria-hidden />}
                </>
              )}
            </ListboxOption>
          ))}
        </ListboxOptions>
      </div>
    </Listbox>
  );
}
