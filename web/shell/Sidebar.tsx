import { BookOpen, Clock, EighthNote, FilePen, Images, MessageCircle, Moon, Settings, Sun, type LucideIcon } from "lucide-react";
import logo from "../assets/tessivo-logo.svg";
import { useSettingsStore, type TabId } from "../stores";
import { APP_VERSION } from "../bridge";

export const NAV_TABS: { id: TabId; label: string; icon: LucideIcon }[] = [
  { id: "songs", label: "Louvor", icon: EighthNote },
  { id: "bible", label: "Bíblia", icon: BookOpen },
  { id: "gallery", label: "Galeria", icon: Images },
  { id: "clock", label: "Relógio", icon: Clock },
  { id: "editor", label: "Editar", icon: FilePen },
];

const BUTTON = "mx-2 flex aspect-square flex-col items-center justify-center gap-1 rounded-xl";
const ACTIVE = "bg-sidebar-primary/30 text-sidebar-foreground shadow-inner scale-95 glow-brand";
const INACTIVE = "text-sidebar-foreground/40 hover:bg-sidebar-accent hover:text-sidebar-foreground/70";
const LABEL = "text-[9px] font-bold uppercase tracking-wider";

export interface SidebarProps {
  activeTab: TabId;
  onTabChange: (tab: TabId) => void;
  onFeedbackClick: () => void;
}

export function Sidebar({ activeTab, onTabChange, onFeedbackClick }: SidebarProps) {
  const settingsActive = activeTab === "settings";
  return (
    <nav className="z-20 flex h-full w-[72px] shrink-0 flex-col border-r border-sidebar-accent bg-sidebar py-4 text-sidebar-foreground">
      <img src={logo} alt="Tessivo" className="mx-auto mb-4 h-6" />
      <div className="flex flex-col gap-2">
        {NAV_TABS.map(({ id, label, icon: Icon }) => {
          const active = activeTab === id;
          return (
            <button
              key={id}
              type="button"
              data-testid={`nav-${id}`}
              aria-current={active ? "page" : undefined}
              onClick={() => onTabChange(id)}
              className={`${BUTTON} ${active ? ACTIVE : INACTIVE}`}
            >
              <Icon className="h-5 w-5" aria-hidden />
              <span className={LABEL}>{label}</span>
            </button>
          );
        })}
      </div>
      <div className="mt-auto flex flex-col items-center gap-2">
        <ThemeToggle />
        <button type="button" title="Suporte" onClick={onFeedbackClick} className={`${BUTTON} w-[56px] ${INACTIVE}`}>
          <MessageCircle className="h-5 w-5" aria-hidden />
          <span className={LABEL}>Suporte</span>
        </button>
        <button
          type="button"
          data-testid="nav-settings"
          aria-pressed={settingsActive}
          onClick={() => onTabChange("settings")}
          className={`${BUTTON} w-[56px] ${settingsActive ? ACTIVE : INACTIVE}`}
        >
          <Settings className="h-5 w-5" aria-hidden />
          <span className={LABEL}>Opções</span>
        </button>
        <span className="text-[10px] tabular-nums opacity-30">v{APP_VERSION}</span>
      </div>
    </nav>
  );
}

export function ThemeToggle() {
  const theme = useSettingsStore((s) => s.theme);
  const setTheme = useSettingsStore((s) => s.setTheme);
  const target = theme === "dark" ? "light" : "dark";
  const label = target === "light" ? "Mudar para tema claro" : "Mudar para tema escuro";
  const Icon = target === "light" ? Sun : Moon;
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      aria-pressed={theme === "dark"}
      onClick={() => setTheme(target)}
      className={`flex min-h-11 min-w-11 flex-col items-center justify-center gap-1 rounded-xl p-1 ${INACTIVE}`}
    >
      <Icon className="h-5 w-5" aria-hidden />
      <span className="text-[10px] font-bold uppercase">Tema</span>
    </button>
  );
}
