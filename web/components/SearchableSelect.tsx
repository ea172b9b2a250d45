// A select with a search box above its list; options are filtered by their label.
import { Popover, PopoverButton, PopoverPanel } from "@headlessui/react";
import { Check, ChevronDown, Search } from "lucide-react";
import { useState } from "react";
import { TRIGGER_CLASS, type SelectOption } from "./SelectField";

export interface SearchableSelectProps {
  value: string;
  onChange: (value: string) => void;
  options: readonly SelectOption[];
  placeholder?: string;
  searchPlaceholder?: string;
  className?: string;
  id?: string;
}

export function filterOptions(options: readonly SelectOption[], search: string): SelectOption[] {
  const needle = search.toLowerCase();
  return needle === "" ? [...options] : options.filter((o) => o.label.toLowerCase().includes(needle));
}

export function SearchableSelect({ value, onChange, options, placeholder, searchPlaceholder = "Buscar...", className, id }: SearchableSelectProps) {
  const [search, setSearch] = useState("");
  const chosen = options.find((o) => o.value === value);
  const shown = filterOptions(options, search);
  return (
    <Popover className={className}>
      <PopoverButton id={id} className={TRIGGER_CLASS} onClick={() => setSearch("")}>
        <span className={`truncate ${chosen ? "" : "text-muted-foreground"}`}>{chosen ? chosen.label : (placeholder ?? "")}</span>
        <ChevronDown className="h-4 w-4 shrink-0 opacity-60" aria-hidden />
      </PopoverButton>
      <PopoverPanel
        anchor="bottom start"
        className="z-[200] w-[var(--button-width)] rounded-lg border border-border bg-popover text-sm text-popover-foreground shadow-lg [--anchor-gap:4px]"
      >
        {({ close }) => (
          <>
            <div className="flex items-center gap-2 border-b border-border px-3 py-2">
              <Search className="h-4 w-4 opacity-60" aria-hidden />
              <input
                autoFocus
                type="text"
                placeholder={searchPlaceholder}
                value={search}
                onChange={(event) => setSearch(event.target.value)}
                className="w-full bg-transparent outline-none"
              />
            </div>
            <div role="listbox" className="max-h-52 overflow-y-auto p-1">
              {shown.length === 0 && <div className="px-2 py-1.5 text-muted-foreground">Nenhum resultado</div>}
              {shown.map((option) => {
                const selected = option.value === value;
                return (
                  <button
                    key={option.value}
                    type="button"
                    role="option"
                    aria-selected={selected}
                    onClick={() => {
                      if (option.value !== "") onChange(option.value);
                      close();
                    }}
                    className={`flex w-full items-center justify-between gap-2 rounded-md px-2 py-1.5 text-left hover:bg-primary/10 focus:bg-primary/10 ${selected ? "font-semibold" : ""}`}
                  >
                    <span className="truncate">{option.label}</span>
                    {selected && <Check className="h-4 w-4 text-primary" aria-hidden />}
                  </button>
                );
              })}
            </div>
          </>
        )}
      </PopoverPanel>
    </Popover>
  );
}
