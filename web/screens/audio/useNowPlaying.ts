// The console's one recording: what is loaded, whether the selected song can play offline,
// and how the player keeps in step with the song selection and the projection.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke, reportError, trackEvent } from "../../bridge";
import { useAudioStore, useProjectionStore, useSongsStore, useSyncStore, type NowPlaying, type Song } from "../../stores";
import { useAudioPlayer, type AudioPlayer } from "./useAudioPlayer";

export interface NowPlayingState extends AudioPlayer {
  nowPlaying: NowPlaying | null;
  isCachedForOffline: boolean;
  startPlaying: (song: Song) => Promise<void>;
}

function cachedPath(audioUrl: string): Promise<string | null> {
  return invoke<string | null>("get_cached_audio_path", { audioUrl });
}

export function useNowPlaying(): NowPlayingState {
  const isOnline = useSyncStore((s) => s.isOnline);
  const nowPlaying = useAudioStore((s) => s.nowPlaying);
  const selectedSong = useSongsStore((s) => s.selectedSong);
  const isProjecting = useProjectionStore((s) => s.isProjecting);
  const [isCachedForOffline, setIsCachedForOffline] = useState(true);

  // Both flags are read when the recording ends.
  const onAudioEnd = useCallback(() => {
    useAudioStore.getState().clearNowPlaying();
    const projection = useProjectionStore.getState();
    if (!useAudioStore.getState().endProjectionOnAudioEnd || !projection.isProjecting) return;
    projection.setIsProjecting(false);
    projection.setIsFrozen(false);
    invoke("close_projection").catch((error: unknown) => console.error("Erro ao fechar projeção ao fim do áudio:", error));
  }, []);

  const player = useAudioPlayer({ isOnline, onAudioEnd });
  const playerRef = useRef(player);
  playerRef.current = player;

  const startPlaying = useCallback(
    async (song: Song) => {
      const audioUrl = song.audioUrl;
      if (!audioUrl) return;
      const begin = () => {
        useAudioStore.getState().setNowPlaying(song, audioUrl);
        void playerRef.current.loadAndPlay(audioUrl);
        trackEvent("audio_played", { title: song.title, collection: song.collection });
      };
      if (!isOnline) {
        let path: string | null;
        try {
          path = await cachedPath(audioUrl);
        } catch (error) {
          console.error("Erro ao verificar cache para playback offline:", error);
          return;
        }
        if (path) begin();
        return;
      }
      begin();
      invoke("download_audio", { audioUrl }).catch((error: unknown) => {
        console.error("Erro ao cachear áudio on play:", error);
        reportError("audio.cache_on_play", error);
      });
    },
    [isOnline],
  );

  // A loaded recording that is not playing gives way to another song chosen while nothing is projected.
  const selectedId = selectedSong?.id ?? null;
  useEffect(() => {
    if (!nowPlaying || player.isPlaying || isProjecting) return;
    if (selectedId === nowPlaying.song.id) return;
    playerRef.current.stop();
    useAudioStore.getState().clearNowPlaying();
  }, [nowPlaying, player.isPlaying, isProjecting, selectedId]);

  // The end of a projection pauses a recording that plays.
  const wasProjecting = useRef(isProjecting);
  useEffect(() => {
    if (wasProjecting.current && !isProjecting && playerRef.current.isPlaying) playerRef.current.pause();
    wasProjecting.current = isProjecting;
  }, [isProjecting]);

  const selectedUrl = selectedSong?.audioUrl ?? null;
  useEffect(() => {
    if (isOnline) {
      setIsCachedForOffline(true);
      return;
    }
    if (!selectedUrl) {
      setIsCachedForOffline(false);
      return;
    }
    let current = true;
    cachedPath(selectedUrl).then(
      (path) => current && setIsCachedForOffline(!!path),
      () => current && setIsCachedForOffline(false),
    );
    return () => {
      current = false;
    };
  }, [isOnline, selectedUrl]);

  return { ...player, nowPlaying, isCachedForOffline, startPlaying };
}
