// Asks before a tab change would end a running projection.
import { useCallback, useRef, useState } from "react";
import { invoke } from "../bridge";
import { useClockStore, useProjectionStore, useUiStore, type TabId } from "../stores";
import { stopClockProjection } from "../projection/clock";

export interface TabChangeGuard {
  /** `afterSwitch` runs once the tab has changed; never when the operator cancels. */
  handleTabChange: (tab: TabId, afterSwitch?: () => void) => void;
  showModal: boolean;
  pendingTab: TabId | null;
  confirmTabChange: () => void;
  cancelTabChange: () => void;
}

/** Whether switching to `tab` needs the operator's confirmation, by the guard's rules in order. */
export function tabChangeNeedsConfirmation(tab: TabId): boolean {
  const { isProjecting, isFrozen, projectingTab } = useProjectionStore.getState();
  const { isProjectingClock } = useClockStore.getState();
  if (!isProjecting && !isProjectingClock) return false;
  if (isFrozen) return false;
  if (tab === "settings") return false;
  const owner = isProjectingClock ? "clock" : projectingTab;
  return tab !== owner;
}

export function useTabChangeGuard(): TabChangeGuard {
  const [showModal, setShowModal] = useState(false);
  const [pendingTab, setPendingTab] = useState<TabId | null>(null);

  const pendingAction = useRef<(() => void) | undefined>(undefined);

  const handleTabChange = useCallback((tab: TabId, afterSwitch?: () => void) => {
    if (!tabChangeNeedsConfirmation(tab)) {
      pendingAction.current = undefined;
      useUiStore.getState().setActiveTab(tab);
      afterSwitch?.();
      return;
    }
    pendingAction.current = afterSwitch;
    setPendingTab(tab);
    setShowModal(true);
  }, []);

  const confirmTabChange = useCallback(() => {
    if (pendingTab) {
      if (useClockStore.getState().isProjectingClock) {
        stopClockProjection();
      } else {
        const projection = useProjectionStore.getState();
        projection.setIsProjecting(false);
        projection.setIsFrozen(false);
        invoke("close_projection").catch((error: unknown) => console.error("Erro ao fechar projeção:", error));
      }
      useUiStore.getState().setActiveTab(pendingTab);
      pendingAction.current?.();
    }
    pendingAction.current = undefined;
    setShowModal(false);
    setPendingTab(null);
  }, [pendingTab]);

  const cancelTabChange = useCallback(() => {
    pendingAction.current = undefined;
    setShowModal(false);
    setPendingTab(null);
  }, []);

  return { handleTabChange, showModal, pendingTab, confirmTabChange, cancelTabChange };
}
