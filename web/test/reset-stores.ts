import {
  useAppInitStore,
  useAudioStore,
  useBibleSelectionStore,
  useClockStore,
  useGalleryStore,
  useProjectionStore,
  useSettingsStore,
  useSongsStore,
  useSyncStore,
  useUiStore,
  useUpdateStore,
} from "../stores";

interface ResettableStore {
  getInitialState(): object;
  setState(state: object, replace: true): void;
}

const stores = [
  useAppInitStore,
  useAudioStore,
  useBibleSelectionStore,
  useClockStore,
  useGalleryStore,
  useProjectionStore,
  useSettingsStore,
  useSongsStore,
  useSyncStore,
  useUiStore,
  useUpdateStore,
];

/** Puts every store back to its page-load state. */
export function resetStores() {
  for (const store of stores as unknown as ResettableStore[]) store.setState(store.getInitialState(), true);
}
