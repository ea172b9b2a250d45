import type { ReactNode } from "react";

export const COLOR_PRESETS = [
  "#FFFFFF",
  "#000000",
  "#FFD700",
  "#F97316",
  "#EF4444",
  "#EC4899",
  "#A855F7",
  "#6366F1",
  "#3B82F6",
  "#06B6D4",
  "#22C55E",
  "#9CA3AF",
] as const;

export interface ColorPickerProps {
  value: string;
  onChange: (color: string) => void;
  id?: string;
  trailing?: ReactNode;
}

export function ColorPicker({ value, onChange, id, trailing }: ColorPickerProps) {
  const current = value.toLowerCase();
  return (
    <div className="space-y-3">
      <div className="flex items-center gap-3">
        <div className="relative h-14 w-14 shrink-0 overflow-hidden rounded-xl ring-4 ring-border">
          <input
            id={id}
            type="color"
            aria-label="Escolher cor personalizada"
            value={value}
            onInput={(event) => onChange((event.target as HTMLInputElement).value)}
            onChange={() => {}}
            className="absolute left-1/2 top-1/2 h-[150%] w-[150%] -translate-x-1/2 -translate-y-1/2 cursor-pointer border-0 p-0"
          />
        </div>
        {trailing}
      </div>
      <div className="flex flex-wrap gap-2">
        {COLOR_PRESETS.map((preset) => {
          const chosen = preset.toLowerCase() === current;
          return (
            <button
              key={preset}
              type="button"
              title={preset}
              aria-label={`Selecionar cor ${preset}`}
              aria-pressed={chosen}
              onClick={() => onChange(preset)}
              className={`h-9 w-9 rounded-lg border border-border ${chosen ? "scale-110 ring-2 ring-primary" : ""}`}
              style={{ backgroundColor: preset }}
            />
          );
        })}
      </div>
    </div>
  );
}
