// The thin bar under the live panel: play or pause, the song's title, time and a seek slider.
import { useEffect, useRef, type KeyboardEvent, type MouseEvent as ReactMouseEvent } from "react";
import { LoaderCircle, Music, Pause, Play } from "lucide-react";
import { useSongsStore, useSyncStore, type TabId } from "../../stores";
import type { NowPlayingState } from "./useNowPlaying";

export const SEEK_STEP_S = 5;

export type NowPlayingBarProps = Pick<
  NowPlayingState,
  "nowPlaying" | "isPlaying" | "currentTime" | "duration" | "isLoading" | "hasError" | "errorText" | "isCachedForOffline" | "play" | "pause" | "seek" | "startPlaying"
> & {
  /** The console's tab-change guard: "Ir para" may end a verse or picture on the screen. */
  onTabChange: (tab: TabId, afterSwitch?: () => void) => void;
};

/** Minutes, a colon and two-digit seconds; minutes are not limited (3725 s is 62:05). */
export function formatTime(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds < 0) return "0:00";
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

export function NowPlayingBar(props: NowPlayingBarProps) {
  const { nowPlaying, isPlaying, currentTime, duration, isLoading, hasError, errorText, isCachedForOffline, play, pause, seek, startPlaying, onTabChange } = props;
  const selectedSong = useSongsStore((s) => s.selectedSong);
  const isOnline = useSyncStore((s) => s.isOnline);
  const barRef = useRef<HTMLDivElement>(null);
  const dragging = useRef(false);
  const seekRef = useRef({ seek, duration });
  seekRef.current = { seek, duration };

  const seekToPointer = (clientX: number) => {
    const { seek: seekTo, duration: total } = seekRef.current;
    const bar = barRef.current;
    if (!bar || !(total > 0)) return;
    const rect = bar.getBoundingClientRect();
    if (!(rect.width > 0)) return;
    const fraction = Math.min(1, Math.max(0, (clientX - rect.left) / rect.width));
    seekTo(fraction * total);
  };

  useEffect(() => {
    const onMove = (event: MouseEvent) => {
      if (dragging.current) seekToPointer(event.clientX);
    };
    const onUp = () => {
      dragging.current = false;
    };
    document.addEventListener("mousemove", onMove);
    document.addEventListener("mouseup", onUp);
    return () => {
      document.removeEventListener("mousemove", onMove);
      document.removeEventListener("mouseup", onUp);
    };
  }, []);

  const song = nowPlaying?.song ?? selectedSong;
  const hasAudio = !!nowPlaying?.audioUrl || !!selectedSong?.audioUrl;
  if (!song || !hasAudio) return null;
  if (!nowPlaying && !isOnline && !isCachedForOffline) return null;

  const loaded = nowPlaying !== null;
  const onPlayButton = () => {
    if (loaded) {
      if (isPlaying) pause();
      else play();
    } else if (selectedSong?.audioUrl) {
      void startPlaying(selectedSong);
    }
  };
  const goToSong = () => {
    onTabChange("songs", () => useSongsStore.getState().setSelectedSong(song));
  };

  const onSliderKey = (event: KeyboardEvent) => {
    const target = (() => {
      switch (event.key) {
        case "ArrowRight":
        case "ArrowUp":
          return Math.min(duration, currentTime + SEEK_STEP_S);
        case "ArrowLeft":
        case "ArrowDown":
          return Math.max(0, currentTime - SEEK_STEP_S);
        case "Home":
          return 0;
        case "End":
          return duration;
        default:
          return null;
      }
    })();
    if (target === null) return;
    event.preventDefault();
    seek(target);
  };
  const onSliderDown = (event: ReactMouseEvent) => {
    dragging.current = true;
    seekToPointer(event.clientX);
  };

  const label = isPlaying ? "Pausar" : isLoading ? "Carregando" : "Reproduzir";
  const percent = duration > 0 ? (currentTime / duration) * 100 : 0;
  const goLabel = `Ir para "${song.title}"`;

  return (
    <div data-testid="now-playing-bar" className="flex items-center gap-3 border-t border-border bg-card px-3 py-1.5 text-xs">
      <button
        type="button"
        aria-label={label}
        disabled={loaded && (isLoading || hasError)}
        onClick={onPlayButton}
        className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full bg-primary text-primary-foreground disabled:opacity-50"
      >
        {isLoading ? (
          <LoaderCircle className="h-3.5 w-3.5 animate-spin" aria-hidden />
        ) : isPlaying ? (
          <Pause className="h-3.5 w-3.5" aria-hidden />
        ) : (
          <Play className="h-3.5 w-3.5" aria-hidden />
        )}
      </button>
      <button type="button" title={goLabel} aria-label={goLabel} onClick={goToSong} className="flex min-w-0 items-center gap-1.5 hover:underline">
        <Music className="h-3.5 w-3.5 shrink-0" aria-hidden />
        <span className="max-w-[200px] truncate font-medium">{song.title}</span>
      </button>
      {loaded && hasError && errorText && (
        <span role="alert" title={errorText} className="min-w-0 max-w-[40%] truncate text-destructive">
          {errorText}
        </span>
      )}
      <span data-testid="audio-current" className="shrink-0 font-mono tabular-nums opacity-70">
        {formatTime(currentTime)}
      </span>
      <div
        ref={barRef}
        role="slider"
        tabIndex={0}
        aria-label="Progresso do áudio"
        aria-valuemin={0}
        aria-valuemax={Math.floor(duration) || 0}
        aria-valuenow={Math.floor(currentTime) || 0}
        onKeyDown={onSliderKey}
        onMouseDown={onSliderDown}
        className="relative h-1.5 min-w-0 flex-1 cursor-pointer rounded-full bg-muted outline-none focus-visible:ring-2 focus-visible:ring-ring"
      >
        <div className="h-full rounded-full bg-primary" style={{ width: `${percent}%`, transition: "width 100ms linear" }} />
      </div>
      <span data-testid="audio-duration" className="shrink-0 font-mono tabular-nums opacity-70">
        {formatTime(duration)}
      </span>
    </div>
  );
}
