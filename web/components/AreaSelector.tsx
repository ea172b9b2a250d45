// Full-window selector: the operator draws, moves or resizes one text area of the projection screen.
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import type { AreaRect } from "../stores";
import {
  FULL_AREA,
  applyAreaField,
  confirmedArea,
  draggedArea,
  grabTolerance,
  hitTestArea,
  pointInSurface,
  roundArea,
  type DragMode,
  type Point,
} from "./area";
import { NumberField } from "./NumberField";

export interface AreaSelectorProps {
  backgroundSrc: string;
  onSelect: (area: AreaRect) => void;
  onCancel: () => void;
  initialArea?: AreaRect;
}

interface Drag {
  mode: DragMode;
  start: Point;
  current: Point;
  origin: AreaRect | null;
}

const FIELDS: { key: keyof AreaRect; label: string }[] = [
  { key: "top", label: "Topo %" },
  { key: "left", label: "Esquerda %" },
  { key: "width", label: "Largura %" },
  { key: "height", label: "Altura %" },
];

const TICKS = Array.from({ length: 11 }, (_, i) => i * 10);

function cursorOf(mode: DragMode | null, dragging: boolean): string {
  if (mode === "resize-left" || mode === "resize-right") return "ew-resize";
  if (mode === "resize-top" || mode === "resize-bottom") return "ns-resize";
  if (mode === "move") return dragging ? "grabbing" : "grab";
  return "crosshair";
}

const pct = (area: AreaRect) => ({ top: `${area.top}%`, left: `${area.left}%`, width: `${area.width}%`, height: `${area.height}%` });

export function AreaSelector({ backgroundSrc, onSelect, onCancel, initialArea }: AreaSelectorProps) {
  const [area, setArea] = useState<AreaRect>(initialArea ?? FULL_AREA);
  const [edited, setEdited] = useState(false);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [hover, setHover] = useState<DragMode | null>(null);
  const overlayRef = useRef<HTMLDivElement>(null);
  const surfaceRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    overlayRef.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") onCancel();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onCancel]);

  const testArea = edited ? area : (initialArea ?? null);
  const surfaceRect = () => surfaceRef.current?.getBoundingClientRect() ?? null;
  const pointOf = (event: ReactMouseEvent) => pointInSurface(event.clientX, event.clientY, surfaceRect());
  const hitOf = (point: Point) => {
    if (!testArea) return null;
    const tol = grabTolerance(surfaceRect());
    return hitTestArea(point, testArea, tol.x, tol.y);
  };

  const onMouseDown = (event: ReactMouseEvent) => {
    const point = pointOf(event);
    const mode = hitOf(point);
    setDrag({ mode: mode ?? "draw", start: point, current: point, origin: mode ? testArea : null });
  };
  const onMouseMove = (event: ReactMouseEvent) => {
    const point = pointOf(event);
    if (drag) setDrag({ ...drag, current: point });
    else setHover(hitOf(point));
  };
  const onMouseUp = () => {
    if (!drag) return;
    const next = draggedArea(drag.mode, drag.start, drag.current, drag.origin);
    setDrag(null);
    if (next) {
      setArea(roundArea(next));
      setEdited(true);
    }
  };

  const setField = (key: keyof AreaRect, text: string) => {
    const next = applyAreaField(area, key, text);
    if (!next) return;
    setArea(next);
    setEdited(true);
  };

  const live = drag ? draggedArea(drag.mode, drag.start, drag.current, drag.origin) : edited ? area : null;
  const stop = (event: ReactMouseEvent) => event.stopPropagation();

  return (
    <div
      ref={overlayRef}
      role="dialog"
      aria-modal="true"
      aria-label="Seletor de área de projeção"
      tabIndex={-1}
      className="fixed inset-0 z-[100] bg-black p-4 outline-none"
    >
      <div
        ref={surfaceRef}
        data-testid="area-surface"
        className="relative h-full w-full overflow-hidden select-none"
        style={{ cursor: cursorOf(drag ? drag.mode : hover, drag !== null) }}
        onMouseDown={onMouseDown}
        onMouseMove={onMouseMove}
        onMouseUp={onMouseUp}
        onMouseLeave={() => setHover(null)}
      >
        <img src={backgroundSrc} alt="Fundo da projeção" draggable={false} className="pointer-events-none absolute inset-0 h-full w-full object-fill" />
        <div className="pointer-events-none absolute inset-0 bg-black/30" />
        <div className="pointer-events-none absolute inset-x-0 top-0 h-6 bg-black/50">
          {TICKS.map((t) => (
            <span key={t} className="absolute top-0 h-full border-l border-white/40 pl-0.5 font-mono text-[9px] text-white/70" style={{ left: `${t}%` }}>
              {t}
            </span>
          ))}
        </div>
        <div className="pointer-events-none absolute inset-y-0 left-0 w-6 bg-black/50">
          {TICKS.map((t) => (
            <span key={t} className="absolute left-0 w-full border-t border-white/40 font-mono text-[9px] text-white/70" style={{ top: `${t}%` }}>
              {t}
            </span>
          ))}
        </div>
        {initialArea && !drag && (
          <div className="pointer-events-none absolute border-2 border-dashed border-white/40" style={pct(initialArea)}>
            <span className="absolute left-1 top-1 text-[10px] text-white/60">Atual</span>
          </div>
        )}
        {live && (
          <div data-testid="area-selection" className="pointer-events-none absolute border-2 border-dashed border-primary/80 bg-primary/15" style={pct(live)} />
        )}
        <div
          className="absolute right-4 top-8 z-10 w-56 space-y-2 rounded-xl bg-card/95 p-3 text-card-foreground shadow-xl"
          onMouseDown={stop}
          onMouseUp={stop}
        >
          {FIELDS.map(({ key, label }) => (
            <label key={key} htmlFor={`area-${key}`} className="flex items-center justify-between gap-2 text-xs">
              <span>{label}</span>
              <NumberField
                id={`area-${key}`}
                min={0}
                max={100}
                step={0.01}
                value={area[key]}
                parse={(text) => (applyAreaField(area, key, text) ? Number(text) : null)}
                onChange={(value) => setField(key, String(value))}
                className="w-24 rounded-md border border-border bg-background px-2 py-1 text-right"
              />
            </label>
          ))}
          <button
            type="button"
            onClick={() => onSelect(confirmedArea(edited ? area : (initialArea ?? FULL_AREA)))}
            className="w-full rounded-lg bg-primary px-3 py-2 text-sm font-semibold text-primary-foreground"
          >
            Confirmar
          </button>
        </div>
        <div className="pointer-events-none absolute bottom-4 left-1/2 -translate-x-1/2 rounded-full bg-black/70 px-4 py-1.5 text-xs text-white/80">
          Selecione a área arrastando na tela e clique em Confirmar • ESC para cancelar
        </div>
      </div>
    </div>
  );
}
