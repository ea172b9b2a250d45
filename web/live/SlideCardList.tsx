// The slide cards of the live panel. A long list draws only the cards on screen (and a few around them), so
// a song of thousands of stanzas costs the console no more than one of ten; a short one is drawn whole.
import { useEffect, useRef, type RefObject } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import type { TabId } from "../stores";
import { SlideCard } from "./SlideCard";

/** Up to this many cards (every real song) all are drawn; beyond, those in view and OVERSCAN_CARDS around them. */
export const WHOLE_LIST_CARDS = 40;
const OVERSCAN_CARDS = 6;
const CARD_ESTIMATE_PX = 110;
const CARD_GAP_PX = 12;

export interface SlideCardListProps {
  slides: string[];
  activeIndex: number;
  isProjecting: boolean;
  searchQuery: string;
  activeTab: TabId;
  navFocusIntentRef: RefObject<boolean>;
  onSelect: (index: number) => void;
  /** Given only where a double click adds the block to the playlist. */
  onAddToPlaylist?: (index: number) => void;
}

export function SlideCardList(p: SlideCardListProps) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const count = p.slides.length;
  const whole = count <= WHOLE_LIST_CARDS;
  const virtualizer = useVirtualizer({
    count: whole ? 0 : count,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => CARD_ESTIMATE_PX,
    overscan: OVERSCAN_CARDS,
    gap: CARD_GAP_PX,
  });
  const items = virtualizer.getVirtualItems();

  // A card that is not drawn cannot scroll itself into view: the list brings it near first, and the card,
  // once drawn and active, does the rest (and takes the focus after a step).
  const drawn = whole || items.some((item) => item.index === p.activeIndex);
  useEffect(() => {
    if (!drawn && p.activeIndex >= 0 && p.activeIndex < count) virtualizer.scrollToIndex(p.activeIndex, { align: "auto" });
  }, [drawn, p.activeIndex, count, virtualizer]);

  const card = (index: number) => (
    <SlideCard
      key={index}
      index={index}
      isActive={index === p.activeIndex}
      isProjecting={p.isProjecting}
      slide={p.slides[index]}
      searchQuery={p.searchQuery}
      activeTab={p.activeTab}
      navFocusIntentRef={p.navFocusIntentRef}
      onSelect={p.onSelect}
      onAddToPlaylist={p.onAddToPlaylist}
    />
  );
  return (
    <div ref={scrollRef} data-testid="slide-list" className={`min-h-0 flex-1 overflow-y-auto pr-1 ${whole ? "space-y-3" : ""}`}>
      {whole ? (
        p.slides.map((_, index) => card(index))
      ) : (
        <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
          {items.map((item) => (
            <div
              key={item.index}
              data-index={item.index}
              ref={virtualizer.measureElement}
              className="absolute left-0 top-0 w-full"
              style={{ transform: `translateY(${item.start}px)` }}
            >
              {card(item.index)}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
