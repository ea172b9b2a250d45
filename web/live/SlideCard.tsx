import { memo, useEffect, useMemo, useRef, type KeyboardEvent, type MouseEvent, type RefObject } from "react";
import { Play } from "lucide-react";
import { LINE_BREAK, highlightSearchInHtml } from "../slides";
import type { TabId } from "../stores";
import { useClickOrDoubleClick } from "../components/click";

/** A card shows at most this many lines of its slide: more than its list can show, far more than a stanza has. */
export const CARD_MAX_LINES = 40;

export interface SlideCardProps {
  index: number;
  isActive: boolean;
  isProjecting: boolean;
  slide: string;
  searchQuery: string;
  activeTab: TabId;
  navFocusIntentRef: RefObject<boolean>;
  onSelect: (index: number) => void;
  onAddToPlaylist?: (index: number) => void;
}

/** The card's text: the slide's first CARD_MAX_LINES lines, and "…" when it has more. */
export function cardHtml(slide: string, searchQuery: string): string {
  let end = -1;
  for (let line = 0; line < CARD_MAX_LINES; line++) {
    end = slide.indexOf(LINE_BREAK, end + 1);
    if (end < 0) return highlightSearchInHtml(slide, searchQuery);
  }
  return highlightSearchInHtml(slide.slice(0, end), searchQuery) + LINE_BREAK + "…";
}

export const SlideCard = memo(function SlideCard({ index, isActive, isProjecting, slide, searchQuery, activeTab, navFocusIntentRef, onSelect, onAddToPlaylist }: SlideCardProps) {
  const ref = useRef<HTMLDivElement>(null);
  const select = () => onSelect(index);
  // The press moves no focus and starts no text selection: the engine sends the release only once the page
  // has handled the press, and that default action held every click 3–4 ms. The card takes the focus once
  // the click has sent its slide.
  const onMouseDown = (event: MouseEvent) => {
    if (event.button === 0) event.preventDefault();
  };
  const selectAndFocus = () => {
    select();
    ref.current?.focus({ preventScroll: true });
  };
  const clickOrDouble = useClickOrDoubleClick(selectAndFocus, onAddToPlaylist ? () => onAddToPlaylist(index) : undefined);
  const onClick = onAddToPlaylist ? clickOrDouble : selectAndFocus;
  const html = useMemo(() => cardHtml(slide, searchQuery), [slide, searchQuery]);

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
      select();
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
      onMouseDown={onMouseDown}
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
        dangerouslySetInnerHTML={{ __html: html }}
      />
      <div className="mt-2 font-mono text-[10px] uppercase text-muted-foreground/30">
        {activeTab === "bible" ? "Versículo" : "Estrofe"} {index + 1}
      </div>
    </div>
  );
});
