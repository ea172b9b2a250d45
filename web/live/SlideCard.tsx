import { useEffect, useRef, type KeyboardEvent, type RefObject } from "react";
import { Play } from "lucide-react";
import { highlightSearchInHtml } from "../slides";
import type { TabId } from "../stores";
import { useClickOrDoubleClick } from "../screens/songs/click";

export interface SlideCardProps {
  index: number;
  isActive: boolean;
  isProjecting: boolean;
  slide: string;
  searchQuery: string;
  activeTab: TabId;
  navFocusIntentRef: RefObject<boolean>;
  onSelect: () => void;
  onAddToPlaylist?: () => void;
}

export function SlideCard({ index, isActive, isProjecting, slide, searchQuery, activeTab, navFocusIntentRef, onSelect, onAddToPlaylist }: SlideCardProps) {
  const ref = useRef<HTMLDivElement>(null);
  const clickOrDouble = useClickOrDoubleClick(onSelect, onAddToPlaylist);
  const onClick = onAddToPlaylist ? clickOrDouble : onSelect;

  useEffect(() => {
    if (!isActive || !ref.current) return;
    ref.current.scrollIntoView?.({ behavior: "smooth", block: "nearest" });
    if (navFocusIntentRef.current) {
      ref.current.focus({ preventScroll: true });
      navFocusIntentRef.current = false;
    }
  }, [isActive, navFocusIntentRef]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      onSelect();
    }
  };

  const look = isActive
    ? isProjecting
      ? "border-primary/30 bg-primary/5 glow-brand"
      : "border-primary/50 bg-primary/10 glow-brand"
    : "border-border hover:bg-foreground/5";
  return (
    <div
      ref={ref}
      role="button"
      tabIndex={0}
      aria-pressed={isActive}
      data-testid={`slide-card-${index}`}
      onClick={onClick}
      onKeyDown={onKeyDown}
      className={`group relative rounded-xl border p-4 outline-none ${look}`}
    >
      <span
        className={`absolute right-2 top-2 flex h-6 w-6 items-center justify-center rounded-md ${
          isActive ? "bg-primary text-primary-foreground" : "bg-muted text-muted-foreground opacity-0 group-hover:opacity-100"
        }`}
        aria-hidden
      >
        <Play className="h-3 w-3" />
      </span>
      <div
        className="text-left text-sm font-medium leading-relaxed text-foreground/70"
        dangerouslySetInnerHTML={{ __html: highlightSearchInHtml(slide, searchQuery) }}
      />
      <div className="mt-2 font-mono text-[10px] uppercase text-muted-foreground/30">
        {activeTab === "bible" ? "Versículo" : "Estrofe"} {index + 1}
      </div>
    </div>
  );
}
