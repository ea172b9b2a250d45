import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeNative, type FakeNative } from "../test/fake-native";
import { resetStores } from "../test/reset-stores";
import { useBibleSelectionStore, useProjectionStore, useUiStore } from ".";

let native: FakeNative;

beforeEach(() => {
  resetStores();
  native = installFakeNative();
});
afterEach(() => {
  delete window.__TESSIVO__;
});

const passage = (title: string) => ({ title, content: `[${title}]\n16. Texto`, collection: "Bíblia" });

describe("projection flags", () => {
  it("setIsFrozen false clears the frozen content; true keeps what was set before", () => {
    const p = useProjectionStore.getState();
    p.setFrozenContent({ title: "A" });
    p.setIsFrozen(true);
    expect(useProjectionStore.getState()).toMatchObject({ isFrozen: true, frozenContent: { title: "A" } });
    p.setIsFrozen(false);
    expect(useProjectionStore.getState()).toMatchObject({ isFrozen: false, frozenContent: null });
  });

  it("setIsProjecting records the active tab and logs every call", () => {
    useUiStore.setState({ activeTab: "bible" });
    useProjectionStore.getState().setIsProjecting(true);
    expect(useProjectionStore.getState().projectingTab).toBe("bible");
    useProjectionStore.getState().setIsProjecting(false);
    useProjectionStore.getState().setIsProjecting(false);
    expect(useProjectionStore.getState().projectingTab).toBeNull();
    expect(native.callsOf("log_action").map((c) => c.details)).toEqual([
      '{"projecting":true}',
      '{"projecting":false}',
      '{"projecting":false}',
    ]);
  });
});

it("setActiveTab tracks and logs also when the tab is already shown", () => {
  useUiStore.getState().setActiveTab("songs");
  expect(native.callsOf("track_event")).toEqual([{ eventType: "tab_changed", payload: '{"tab":"songs"}' }]);
  expect(native.callsOf("log_action")).toEqual([{ action: "navigate_tab", details: '{"tab":"songs"}' }]);
});

describe("Bible playlist", () => {
  it("keeps the same passage twice and moves within bounds", () => {
    const b = useBibleSelectionStore.getState();
    b.addToBiblePlaylist(passage("João 3:16"));
    b.addToBiblePlaylist(passage("João 3:16"));
    b.addToBiblePlaylist(passage("Salmos 23:1"));
    b.moveSongInBiblePlaylist(2, 0);
    b.moveSongInBiblePlaylist(0, 3);
    b.removeFromBiblePlaylist(-1);
    expect(useBibleSelectionStore.getState().biblePlaylist.map((i) => i.title)).toEqual(["Salmos 23:1", "João 3:16", "João 3:16"]);
  });

  it("selecting a passage makes its first block active", () => {
    useBibleSelectionStore.getState().setSelectedBibleSong(passage("João 3"));
    expect(useBibleSelectionStore.getState().activeBibleSlideIndex).toBe(0);
  });
});
