// The operator console: boot behind the splash, then the sidebar and the panels of the tab.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useTelemetry } from "../bridge";
import { useAppInitStore, useBibleSelectionStore, useSettingsStore, useSongsStore, useUiStore } from "../stores";
import { SongSearchPanel } from "../screens/songs/SongSearchPanel";
import { LivePanel } from "../live/LivePanel";
import { useSongEditor, type SongEditor } from "../screens/editor/useSongEditor";
import { SongEditorPanel } from "../screens/editor/SongEditorPanel";
import { DuplicateSongDialog } from "../screens/editor/DuplicateSongDialog";
import { Toast } from "../screens/gallery/Toast";
import { ImageGallery } from "../screens/gallery/ImageGallery";
import { ImageViewer } from "../screens/gallery/ImageViewer";
import { selectBibleVerse, useBibleData, type BibleData } from "../screens/bible/bible-data";
import { BibleBrowser } from "../screens/bible/BibleBrowser";
import { ServicePlaylistPanel } from "../screens/playlist/ServicePlaylistPanel";
import { useNowPlaying, type NowPlayingState } from "../screens/audio/useNowPlaying";
import { useAudioPrecache } from "../screens/audio/useAudioPrecache";
import { NowPlayingBar } from "../screens/audio/NowPlayingBar";
import { ClockScreen } from "../screens/clock/ClockScreen";
import { SettingsScreen } from "../screens/settings/SettingsScreen";
import { useAutoSync } from "../services/auto-sync";
import { useTabChangeGuard, type TabChangeGuard } from "./tab-guard";
import { useBoot, isSplashCompleted, markSplashCompleted } from "./boot";
import { SplashScreen } from "./SplashScreen";
import { Sidebar } from "./Sidebar";
import { ConfirmStopProjectionDialog } from "./ConfirmStopProjectionDialog";
import { useUpdateScheduler } from "../services/update-controller";
import { UpdateBanner } from "./UpdateBanner";
import { useCrashReport } from "./crash-report";
import { CrashReportDialog } from "./CrashReportDialog";
import { useFeedback } from "./feedback";
import { FeedbackDialog } from "./FeedbackDialog";
import { useProjectionMonitorLoss } from "../projection/monitor-loss";
import { ProjectionNotice } from "../projection/ProjectionNotice";

function ColumnHeader({ title, subtitle }: { title: string; subtitle: string }) {
  return (
    <div className="gradient-header flex h-14 shrink-0 flex-col justify-center px-5 text-sidebar-foreground">
      <h1 className="text-base font-bold">{title}</h1>
      <p className="text-[10px] opacity-40">{subtitle}</p>
    </div>
  );
}

function LeftColumn({ children }: { children: ReactNode }) {
  return <aside className="flex h-full w-[21.25rem] shrink-0 flex-col overflow-hidden border-r border-sidebar-accent bg-sidebar text-sidebar-foreground">{children}</aside>;
}

/** A collapse flag that clears itself when the list it folds gains an item, so the new one shows. */
function useCollapse(initial: boolean, count: number): [boolean, () => void] {
  const [collapsed, setCollapsed] = useState(initial);
  const lastCount = useRef(count);
  useEffect(() => {
    if (count > lastCount.current && collapsed) setCollapsed(false);
    lastCount.current = count;
  }, [count, collapsed]);
  return [collapsed, useCallback(() => setCollapsed((c) => !c), [])];
}

interface TabPanelsProps {
  bible: BibleData;
  editor: SongEditor;
  nowPlaying: NowPlayingState;
  onTabChange: TabChangeGuard["handleTabChange"];
  toast: ReactNode;
}

// The update banner is a row of the main area's own, above the audio bar: appearing by itself, it covers
// nothing and moves nothing above it. Toasts stand in the corner of the panel above both, never on their buttons.
function MainArea({ children, bar = null, toast }: { children: ReactNode; bar?: ReactNode; toast: ReactNode }) {
  return (
    <main className="flex min-w-0 flex-1 flex-col overflow-hidden">
      <div data-testid="main-panel" className="relative flex min-h-0 flex-1 flex-col">
        {children}
        {toast}
      </div>
      <UpdateBanner />
      {bar}
    </main>
  );
}

function TabPanels({ bible, editor, nowPlaying, onTabChange, toast }: TabPanelsProps) {
  const activeTab = useUiStore((s) => s.activeTab);
  const songsCount = useSongsStore((s) => s.playlist.length);
  const bibleCount = useBibleSelectionStore((s) => s.biblePlaylist.length);
  const [songsCollapsed, toggleSongs] = useCollapse(false, songsCount);
  const [bibleCollapsed, toggleBible] = useCollapse(true, bibleCount);
  const requireBible = bible.requireBible;
  const onSelectBibleVerse = useCallback(
    (bookName: string, chapter: number, verse: number) => {
      requireBible().then(
        (books) => selectBibleVerse(books, bookName, chapter, verse),
        () => {},
      );
    },
    [requireBible],
  );
  const bar = <NowPlayingBar {...nowPlaying} onTabChange={onTabChange} />;
  const barWhilePlaying = nowPlaying.isPlaying ? bar : null;

  switch (activeTab) {
    case "songs":
      return (
        <>
          <LeftColumn>
            <ColumnHeader title="Louvores" subtitle="Biblioteca e Adoração" />
            <SongSearchPanel />
            <ServicePlaylistPanel activeTab="songs" isCollapsed={songsCollapsed} onToggleCollapse={toggleSongs} onSelectBibleVerse={onSelectBibleVerse} />
          </LeftColumn>
          <MainArea bar={bar} toast={toast}>
            <LivePanel />
          </MainArea>
        </>
      );
    case "bible":
      return (
        <>
          <LeftColumn>
            <ColumnHeader title={`Bíblia Sagrada (${bible.bibleVersion})`} subtitle="Navegação por Livros" />
            <BibleBrowser bible={bible} />
            <ServicePlaylistPanel activeTab="bible" isCollapsed={bibleCollapsed} onToggleCollapse={toggleBible} onSelectBibleVerse={onSelectBibleVerse} />
          </LeftColumn>
          <MainArea bar={barWhilePlaying} toast={toast}>
            <LivePanel />
          </MainArea>
        </>
      );
    case "gallery":
      return (
        <>
          <LeftColumn>
            <ColumnHeader title="Galeria de Imagens" subtitle="Imagens para Projeção" />
            <ImageGallery />
          </LeftColumn>
          <MainArea bar={barWhilePlaying} toast={toast}>
            <ImageViewer />
          </MainArea>
        </>
      );
    case "clock":
      return (
        <MainArea bar={barWhilePlaying} toast={toast}>
          <ClockScreen />
        </MainArea>
      );
    case "settings":
      return (
        <MainArea bar={barWhilePlaying} toast={toast}>
          <SettingsScreen showSuccess={editor.showSuccess} />
        </MainArea>
      );
    case "editor":
      return (
        <MainArea toast={toast}>
          <SongEditorPanel editor={editor} />
        </MainArea>
      );
    default:
      return null;
  }
}

export function MainApp() {
  const bible = useBibleData();
  const editor = useSongEditor();
  useAutoSync();
  useTelemetry();
  useUpdateScheduler();
  useAudioPrecache();
  useProjectionMonitorLoss();
  const crashReport = useCrashReport();
  const feedback = useFeedback();
  const nowPlaying = useNowPlaying();
  const guard = useTabChangeGuard();
  const { progress, bootError } = useBoot();
  const isInitialized = useAppInitStore((s) => s.isInitialized);
  const activeTab = useUiStore((s) => s.activeTab);
  const [showSplash, setShowSplash] = useState(() => !isSplashCompleted());

  // Bible passages are cut one block per slide.
  useEffect(() => {
    if (activeTab === "bible") useSettingsStore.getState().setProjectionMode("default");
  }, [activeTab]);

  const setShowDuplicateModal = editor.setShowDuplicateModal;
  const closeDuplicate = useCallback(() => setShowDuplicateModal(false), [setShowDuplicateModal]);

  const onSplashComplete = useCallback(() => {
    markSplashCompleted();
    setShowSplash(false);
  }, []);

  if (bootError) throw bootError;

  const splash = showSplash ? <SplashScreen progress={progress} onComplete={onSplashComplete} /> : null;
  if (!isInitialized) return splash;

  return (
    <div className="flex h-screen flex-col overflow-hidden bg-background font-sans text-foreground">
      {splash}
      <div className="flex min-h-0 flex-1 overflow-hidden">
        <Sidebar activeTab={activeTab} onTabChange={guard.handleTabChange} onFeedbackClick={feedback.open} />
        <TabPanels
          bible={bible}
          editor={editor}
          nowPlaying={nowPlaying}
          onTabChange={guard.handleTabChange}
          toast={<Toast isVisible={editor.showSuccessToast} message={editor.successMessage} />}
        />
        <DuplicateSongDialog isOpen={editor.showDuplicateModal} title={editor.duplicateTitle} onClose={closeDuplicate} />
        <ConfirmStopProjectionDialog isOpen={guard.showModal} onConfirm={guard.confirmTabChange} onCancel={guard.cancelTabChange} />
      </div>
      <ProjectionNotice />
      <FeedbackDialog {...feedback} />
      <CrashReportDialog {...crashReport} onSend={crashReport.send} onDismiss={crashReport.dismiss} />
    </div>
  );
}
