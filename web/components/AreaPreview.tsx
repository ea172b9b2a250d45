// Small read-only picture of one area over its background.
import type { AreaRect } from "../stores";

export interface AreaPreviewProps {
  backgroundSrc: string;
  area: AreaRect;
  label: string;
  aspectRatio?: string;
}

export function AreaPreview({ backgroundSrc, area, label, aspectRatio = "16 / 9" }: AreaPreviewProps) {
  return (
    <div className="relative w-full overflow-hidden rounded-lg border border-border bg-black" style={{ aspectRatio }}>
      <img src={backgroundSrc} alt={`Pré-visualização: ${label}`} className="absolute inset-0 h-full w-full object-fill" />
      <div className="absolute inset-0 bg-black/30" />
      <div
        className="absolute border-2 border-dashed border-primary"
        style={{ top: `${area.top}%`, left: `${area.left}%`, width: `${area.width}%`, height: `${area.height}%` }}
      >
        <span className="absolute left-0 top-0 rounded-br bg-black/50 px-1 text-[10px] font-bold text-primary">{label}</span>
      </div>
    </div>
  );
}
