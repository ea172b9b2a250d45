// Puts the recordings of the service playlist into the audio cache while the page is online.
import { useEffect, useRef } from "react";
import { invoke, reportError } from "../../bridge";
import { useSongsStore, useSyncStore } from "../../stores";

export function useAudioPrecache(): void {
  const playlist = useSongsStore((s) => s.playlist);
  const isOnline = useSyncStore((s) => s.isOnline);
  const requested = useRef(new Set<string>());
  const wasOnline = useRef(isOnline);

  useEffect(() => {
    const cameOnline = !wasOnline.current && isOnline;
    wasOnline.current = isOnline;
    if (!isOnline) return;
    for (const song of playlist) {
      const audioUrl = song.audioUrl;
      if (!audioUrl || requested.current.has(audioUrl)) continue;
      requested.current.add(audioUrl);
      invoke("download_audio", { audioUrl }).catch((error: unknown) => {
        console.error("Erro ao pré-cachear áudio:", error);
        reportError("audio.precache", error);
      });
    }
    // After a reconnection every recording is asked for again at the next change.
    if (cameOnline) requested.current.clear();
  }, [playlist, isOnline]);
}
