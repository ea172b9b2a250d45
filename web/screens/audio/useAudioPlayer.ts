// The playback engine: one audio element at a time, the cached copy first and the remote
// address as its fallback, with a load time-out so a dead source never hangs the bar.
import { useCallback, useEffect, useRef, useState } from "react";
import { convertMediaSrc, invoke, reportError } from "../../bridge";

export const LOAD_TIMEOUT_MS = 15_000;
const HAVE_FUTURE_DATA = 3;
// Sources the page can load without a connection question: remote, asset and the shell's files.
const LOADABLE_PREFIXES = ["http", "asset", "tessivo"];

// What the operator reads in the bar when a recording cannot play.
export const AUDIO_ERRORS = {
  damagedOffline:
    "A gravação salva neste computador está danificada ou não é um áudio. Conecte-se à internet para tocá-la do endereço original.",
  damagedAndRemote: "Erro ao tocar a gravação: a cópia salva está danificada e o endereço original também falhou.",
  remote: "Erro ao tocar a gravação: o endereço original não pôde ser carregado.",
  timeout: "Erro ao tocar a gravação: ela não carregou em 15 segundos.",
  refused: "Erro ao tocar a gravação: o sistema recusou a reprodução.",
  offline: "Sem conexão: a gravação não está salva neste computador.",
} as const;

export interface AudioPlayerOptions {
  isOnline: boolean;
  onAudioEnd?: () => void;
}

export interface AudioPlayer {
  isPlaying: boolean;
  currentTime: number;
  duration: number;
  isLoading: boolean;
  hasError: boolean;
  /** Why the recording cannot play, in words for the operator ("" when it can). */
  errorText: string;
  loadAndPlay: (address: string) => Promise<void>;
  play: () => void;
  pause: () => void;
  stop: () => void;
  seek: (seconds: number) => void;
}

export function useAudioPlayer({ isOnline, onAudioEnd }: AudioPlayerOptions): AudioPlayer {
  const [isPlaying, setIsPlaying] = useState(false);
  const [currentTime, setCurrentTime] = useState(0);
  const [duration, setDuration] = useState(0);
  const [isLoading, setIsLoading] = useState(false);
  const [hasError, setHasErrorState] = useState(false);
  const [errorText, setErrorText] = useState("");

  const audio = useRef<HTMLAudioElement | null>(null);
  const detach = useRef<(() => void) | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const failed = useRef(false);
  // Each load and each stop takes a ticket; a cache answer for an older ticket is dropped.
  const ticket = useRef(0);
  // Read when needed, not when a recording was started.
  const latest = useRef({ isOnline, onAudioEnd });
  latest.current = { isOnline, onAudioEnd };

  const setHasError = (flag: boolean, text = "") => {
    failed.current = flag;
    setHasErrorState(flag);
    setErrorText(flag ? text : "");
  };

  const cancelTimer = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };

  const release = useCallback(() => {
    cancelTimer();
    detach.current?.();
    detach.current = null;
    const element = audio.current;
    audio.current = null;
    if (element) {
      element.pause();
      element.src = "";
    }
  }, []);

  const startPlayback = (element: HTMLAudioElement) => {
    let started: Promise<void> | undefined;
    try {
      started = element.play();
    } catch (error) {
      started = Promise.reject(error);
    }
    Promise.resolve(started).then(
      () => {
        if (audio.current === element) setIsPlaying(true);
      },
      (error: unknown) => {
        if (audio.current !== element) return;
        console.error("[useAudioPlayer] play() failed:", error);
        reportError("audio.play", error);
        setHasError(true, AUDIO_ERRORS.refused);
        setIsPlaying(false);
      },
    );
  };

  // `afterCache`: this is the remote address, tried because the cached copy failed.
  const playSource = (source: string, fallback: string | null, afterCache = false) => {
    release();
    const element = new Audio(source);
    audio.current = element;
    const canFallBack = () => fallback !== null && fallback !== source && latest.current.isOnline;

    // A recording without a length in its header (an MP3 without a Xing frame) is first of unknown
    // duration; the engine tells the estimate later.
    const onMetadata = () => setDuration(element.duration);
    const onCanPlay = () => {
      cancelTimer();
      setIsLoading(false);
    };
    const onTime = () => setCurrentTime(element.currentTime);
    // The element's own word on playing: after a pause the engine may leave play()'s promise pending
    // while it plays (it still counts itself as buffering after a seek).
    const onPlay = () => setIsPlaying(true);
    const onPause = () => setIsPlaying(false);
    const onEnded = () => {
      setIsPlaying(false);
      latest.current.onAudioEnd?.();
    };
    const onError = () => {
      if (audio.current !== element) return;
      if (canFallBack()) {
        console.warn("[useAudioPlayer] cache URL falhou, tentando URL direta");
        playSource(fallback!, null, true);
        return;
      }
      cancelTimer();
      setHasError(true, fallback !== null ? AUDIO_ERRORS.damagedOffline : afterCache ? AUDIO_ERRORS.damagedAndRemote : AUDIO_ERRORS.remote);
      setIsLoading(false);
      setIsPlaying(false);
    };
    const start = () => {
      if (audio.current !== element) return;
      cancelTimer();
      startPlayback(element);
    };
    element.addEventListener("loadedmetadata", onMetadata);
    element.addEventListener("durationchange", onMetadata);
    element.addEventListener("canplay", onCanPlay);
    element.addEventListener("timeupdate", onTime);
    element.addEventListener("play", onPlay);
    element.addEventListener("pause", onPause);
    element.addEventListener("ended", onEnded);
    element.addEventListener("error", onError, { once: true });
    detach.current = () => {
      element.removeEventListener("loadedmetadata", onMetadata);
      element.removeEventListener("durationchange", onMetadata);
      element.removeEventListener("canplay", onCanPlay);
      element.removeEventListener("timeupdate", onTime);
      element.removeEventListener("play", onPlay);
      element.removeEventListener("pause", onPause);
      element.removeEventListener("ended", onEnded);
      element.removeEventListener("error", onError);
      element.removeEventListener("canplay", start);
    };

    timer.current = setTimeout(() => {
      timer.current = null;
      if (audio.current !== element) return;
      if (canFallBack()) {
        console.warn("[useAudioPlayer] timeout no cache, tentando URL direta");
        playSource(fallback!, null);
        return;
      }
      console.error("[useAudioPlayer] loading timeout (15s)");
      reportError("audio.timeout", "loading timeout (15s)");
      setHasError(true, AUDIO_ERRORS.timeout);
      setIsLoading(false);
      release();
    }, LOAD_TIMEOUT_MS);

    if (element.readyState >= HAVE_FUTURE_DATA) start();
    else element.addEventListener("canplay", start, { once: true });
  };

  const loadAndPlay = async (address: string) => {
    const mine = ++ticket.current;
    setIsLoading(true);
    setHasError(false);
    setIsPlaying(false);
    setCurrentTime(0);
    setDuration(0);
    let source = address;
    let fallback: string | null = null;
    try {
      const path = await invoke<string | null>("get_cached_audio_path", { audioUrl: address });
      if (path) {
        source = convertMediaSrc(path);
        fallback = address;
      }
    } catch {
      // not cached as far as we can tell: play the remote address
    }
    if (mine !== ticket.current) return;
    if (!LOADABLE_PREFIXES.some((prefix) => source.startsWith(prefix)) && !latest.current.isOnline) {
      setHasError(true, AUDIO_ERRORS.offline);
      setIsLoading(false);
      return;
    }
    playSource(source, fallback);
  };

  const play = () => {
    const element = audio.current;
    if (element && !failed.current) startPlayback(element);
  };

  const pause = () => {
    const element = audio.current;
    if (!element) return;
    element.pause();
    setIsPlaying(false);
  };

  const seek = (seconds: number) => {
    const element = audio.current;
    if (!element) return;
    element.currentTime = seconds;
    setCurrentTime(seconds);
  };

  const stop = () => {
    ticket.current++;
    release();
    setIsPlaying(false);
    setCurrentTime(0);
    setDuration(0);
    setIsLoading(false);
    setHasError(false);
  };

  useEffect(() => release, [release]);

  return { isPlaying, currentTime, duration, isLoading, hasError, errorText, loadAndPlay, play, pause, stop, seek };
}
