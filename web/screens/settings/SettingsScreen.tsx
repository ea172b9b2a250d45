// The console's "settings" tab: every change is stored at once through the settings stores.
import { useState } from "react";
import { Cpu, Palette, SlidersHorizontal } from "lucide-react";
import { backgroundSrc } from "../../bridge";
import { useSettingsStore, type AreaRect } from "../../stores";
import { useMonitors } from "../../projection/monitors";
import { AreaSelector } from "../../components/AreaSelector";
import { PREVIEW_TABS, SETTINGS_SECTIONS, type PreviewTab, type SectionId } from "./settings-options";
import { SettingsPreview } from "./SettingsPreview";
import { VisualPanel, type EditedArea } from "./VisualPanels";
import { SystemSection } from "./SystemSection";
import { useClockBackgroundPreview } from "./backgrounds";

export interface SettingsScreenProps {
  showSuccess: (message: string, duration?: number) => void;
}

const SECTION_ICONS = { visual: Palette, system: Cpu } as const;

function areaOf(edited: EditedArea) {
  const s = useSettingsStore.getState();
  const table: Record<EditedArea, [AreaRect, (rect: AreaRect) => void]> = {
    title: [s.titleArea, s.setTitleArea],
    content: [s.contentArea, s.setContentArea],
    lyrics: [s.lyricsArea, s.setLyricsArea],
    bibleTitle: [s.bibleTitleArea, s.setBibleTitleArea],
    bibleContent: [s.bibleContentArea, s.setBibleContentArea],
  };
  return table[edited];
}

export function SettingsScreen({ showSuccess }: SettingsScreenProps) {
  const [section, setSection] = useState<SectionId>("visual");
  const [tab, setTab] = useState<PreviewTab>("title");
  const [editing, setEditing] = useState<EditedArea | null>(null);
  const { monitorAspectRatio, monitorWidth } = useMonitors();
  const clockBackground = useSettingsStore((s) => s.clockBackground);
  const titleBackground = useSettingsStore((s) => s.songBackground);
  const lyricsBackground = useSettingsStore((s) => s.songBodyBackground);
  const bibleBackground = useSettingsStore((s) => s.bibleBackground);
  const clockImage = useClockBackgroundPreview(clockBackground);

  const selectorBackground = tab === "bible" ? bibleBackground : tab === "lyrics" ? lyricsBackground : titleBackground;

  return (
    <div className="flex min-w-0 flex-1 flex-col overflow-hidden">
      <header className="flex items-center gap-4 border-b border-border px-6 py-4">
        <div className="flex h-10 w-10 items-center justify-center rounded-xl bg-primary/10 text-primary">
          <SlidersHorizontal className="h-5 w-5" aria-hidden />
        </div>
        <div className="flex-1">
          <h1 className="text-lg font-bold">Painel de Configurações</h1>
          <p className="text-xs text-muted-foreground">Gerencie a identidade visual da sua projeção em tempo real.</p>
        </div>
        <span className="animate-pulse rounded-full bg-primary/10 px-3 py-1 text-[11px] font-semibold text-primary">Modo Edição Ativo</span>
      </header>

      <div className="flex min-h-0 flex-1 overflow-hidden">
        <nav aria-label="Seções de configuração" className="flex shrink-0 flex-col gap-2 border-r border-border p-3 lg:w-60">
          {SETTINGS_SECTIONS.map(({ id, label, description }) => {
            const Icon = SECTION_ICONS[id];
            const active = section === id;
            return (
              <button
                key={id}
                type="button"
                aria-current={active ? "page" : undefined}
                aria-label={label}
                onClick={() => setSection(id)}
                className={`flex items-center gap-3 rounded-xl px-3 py-2 text-left ${active ? "bg-primary/10 text-primary" : "text-muted-foreground hover:bg-muted"}`}
              >
                <Icon className="h-5 w-5 shrink-0" aria-hidden />
                <span className="hidden lg:block">
                  <span className="block text-sm font-semibold">{label}</span>
                  <span className="block text-[11px] opacity-70">{description}</span>
                </span>
              </button>
            );
          })}
        </nav>

        <div className="min-w-0 flex-1 overflow-y-auto p-6">
          {section === "visual" ? (
            <div className="flex gap-6">
              <div className="hidden min-w-0 flex-1 flex-col items-center gap-4 lg:flex">
                {/* At the narrowest console the pane is narrower than the four tabs: they wrap. */}
                <div role="tablist" className="flex max-w-full flex-wrap justify-center gap-2">
                  {PREVIEW_TABS.map(({ id, label }) => (
                    <button
                      key={id}
                      type="button"
                      role="tab"
                      aria-selected={tab === id}
                      onClick={() => setTab(id)}
                      className={`rounded-lg px-4 py-1.5 text-xs font-bold ${tab === id ? "bg-primary text-primary-foreground" : "bg-muted text-muted-foreground"}`}
                    >
                      {label}
                    </button>
                  ))}
                </div>
                <SettingsPreview tab={tab} aspectRatio={monitorAspectRatio} monitorWidth={monitorWidth} clockImage={clockImage} />
              </div>
              <aside className="w-full shrink-0 lg:w-96">
                <VisualPanel tab={tab} aspectRatio={monitorAspectRatio} onEditArea={setEditing} />
              </aside>
            </div>
          ) : (
            <SystemSection showSuccess={showSuccess} />
          )}
        </div>
      </div>

      {editing && (
        <AreaSelector
          backgroundSrc={backgroundSrc(selectorBackground)}
          initialArea={areaOf(editing)[0]}
          onSelect={(rect) => {
            areaOf(editing)[1](rect);
            setEditing(null);
          }}
          onCancel={() => setEditing(null)}
        />
      )}
    </div>
  );
}
