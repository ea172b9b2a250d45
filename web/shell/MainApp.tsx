// The operator console: boot behind the splash, then the sidebar and the panels of the tab.
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { useTelemetry } from "../bridge";
import { useAppInitStore, useSettingsStore, useUiStore } from "../stores";
import { SongSearchPanel } from "../screens/songs/SongSearchPanel";
import { LivePanel } from "../live/LivePanel";
import { useAutoSync } from "./auto-sync";
import { useTabChangeGuard } from "./tab-guard";
import { useBoot, isSplashCompleted, markSplashCompleted } from "./boot";
import { SplashScreen } from "./SplashScreen";
import { Sidebar } from "./Sidebar";
import { ConfirmStopProjectionDialog } from "./ConfirmStopProjectionDialog";
import { useUpdateScheduler } from "./update-controller";
import { UpdateBanner } from "./UpdateBanner";
import { useCrashReport } from "./crash-report";
import { CrashReportDialog } from "./CrashReportDialog";
import { useFeedback } from "./feedback";
import { FeedbackDialog } from "./FeedbackDialog";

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

/** Where a screen still to come will stand. */
function EmptyArea({ testId }: { testId: string }) {
  return <div data-testid={testId} className="flex-1" />;
}

function TabPanels() {
  const activeTab = useUiStore((s) => s.activeTab);
  switch (activeTab) {
    case "songs":
      return (
        <>
          <LeftColumn>
            <ColumnHeader title="Louvores" subtitle="Biblioteca e Adoração" />
            <SongSearchPanel />
          </LeftColumn>
          <main className="flex min-w-0 flex-1 flex-col overflow-hidden">
            <LivePanel />
          </main>
        </>
      );
    case "bible":
      return (
        <>
          <LeftColumn>
            <ColumnHeader title="Bíblia Sagrada" subtitle="Navegação por Livros" />
            <EmptyArea testId="bible-browser" />
          </LeftColumn>
          <main className="flex min-w-0 flex-1 flex-col overflow-hidden">
            <LivePanel />
          </main>
        </>
      );
    case "gallery":
      return (
        <>
          <LeftColumn>
            <ColumnHeader title="Galeria de Imagens" subtitle="Imagens para Projeção" />
            <EmptyArea testId="image-gallery" />
          </LeftColumn>
          <EmptyArea testId="image-viewer" />
        </>
      );
    default:
      return <EmptyArea testId={`${activeTab}-screen`} />;
  }
}

export function MainApp() {
  useAutoSync();
  useTelemetry();
  useUpdateScheduler();
  const crashReport = useCrashReport();
  const feedback = useFeedback();
  const guard = useTabChangeGuard();
  const { progress, bootError } = useBoot();
  const isInitialized = useAppInitStore((s) => s.isInitialized);
  const activeTab = useUiStore((s) => s.activeTab);
  const [showSplash, setShowSplash] = useState(() => !isSplashCompleted());

  // Bible passages are cut one block per slide.
  useEffect(() => {
    if (activeTab === "bible") useSettingsStore.getState().setProjectionMode("default");
  }, [activeTab]);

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
      <UpdateBanner />
      <div className="flex min-h-0 flex-1 overflow-hidden">
        <Sidebar activeTab={activeTab} onTabChange={guard.handleTabChange} onFeedbackClick={feedback.open} />
        <TabPanels />
        <ConfirmStopProjectionDialog isOpen={guard.showModal} onConfirm={guard.confirmTabChange} onCancel={guard.cancelTabChange} />
      </div>
      <FeedbackDialog {...feedback} />
      <CrashReportDialog {...crashReport} onSend={crashReport.send} onDismiss={crashReport.dismiss} />
    </div>
  );
}
