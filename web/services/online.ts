import { useEffect } from "react";
import { useSyncStore } from "../stores";

export function useOnlineStatus(): { isOnline: boolean } {
  const isOnline = useSyncStore((s) => s.isOnline);
  useEffect(() => {
    const store = useSyncStore.getState();
    store.setIsOnline(navigator.onLine);
    const online = () => useSyncStore.getState().setIsOnline(true);
    const offline = () => useSyncStore.getState().setIsOnline(false);
    window.addEventListener("online", online);
    window.addEventListener("offline", offline);
    return () => {
      window.removeEventListener("online", online);
      window.removeEventListener("offline", offline);
    };
  }, []);
  return { isOnline };
}
