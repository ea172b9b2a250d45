import { useEffect, useState } from "react";
import { Clock, Monitor, Pause, Play, RotateCcw, Square, Timer } from "lucide-react";
import { SelectField } from "../../components/SelectField";
import { useMonitors, NO_MONITOR_CHOSEN } from "../../projection/monitors";
import type { ClockMode } from "../../projection/clock";
import { formatTimeOfDay } from "../../projection/clock-time";
import { TimerEditor } from "./TimerEditor";
import { useClockControls, type ClockControls } from "./use-clock-controls";

/** The clock tab: the time of day or a countdown on the projection screen. */
export function ClockScreen() {
  const controls = useClockControls();
  const { monitors, selectedMonitor, setSelectedMonitor } = useMonitors();
  const options =
    monitors.length > 0 ? monitors.map((m) => ({ value: m.name, label: m.label })) : [{ value: "", label: "Nenhum monitor" }];

  return (
    <section className="flex h-full flex-col gap-6 overflow-y-auto p-6">
      <header className="flex items-start justify-between gap-4">
        <div className="flex items-center gap-3">
          <div className="flex h-10 w-10 items-center justify-center rounded-xl bg-primary/15 text-primary">
            <Clock className="h-5 w-5" aria-hidden />
          </div>
          <div>
            <h1 className="text-lg font-bold">Relógio / Timer</h1>
            <p className="text-xs text-muted-foreground">Projete a hora atual ou um timer configurável na tela de projeção.</p>
          </div>
        </div>
        <div className="flex w-56 items-center gap-2">
          <Monitor className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
          <SelectField className="min-w-0 flex-1" aria-label="Monitor" value={selectedMonitor} options={options} placeholder={NO_MONITOR_CHOSEN} onChange={setSelectedMonitor} />
        </div>
      </header>

      <ClockModeTabs mode={controls.mode} onChange={controls.setMode} />

      <div className="flex flex-1 flex-col items-center justify-center gap-8">
        {controls.mode === "clock" ? <LiveClockDisplay /> : <TimerEditor controls={controls} />}
        <ClockActions controls={controls} />
      </div>
    </section>
  );
}

const TABS: { mode: ClockMode; label: string; icon: typeof Clock }[] = [
  { mode: "clock", label: "Hora Atual", icon: Clock },
  { mode: "timer", label: "Timer", icon: Timer },
];

export function ClockModeTabs({ mode, onChange }: { mode: ClockMode; onChange: (mode: ClockMode) => void }) {
  return (
    <div role="tablist" aria-label="Modo" className="flex gap-1 self-center rounded-xl bg-muted p-1">
      {TABS.map(({ mode: tab, label, icon: Icon }) => (
        <button
          key={tab}
          type="button"
          role="tab"
          aria-selected={mode === tab}
          onClick={() => onChange(tab)}
          className={`flex items-center gap-2 rounded-lg px-4 py-2 text-sm font-semibold ${
            mode === tab ? "bg-primary text-primary-foreground shadow" : "text-muted-foreground hover:text-foreground"
          }`}
        >
          <Icon className="h-4 w-4" aria-hidden />
          {label}
        </button>
      ))}
    </div>
  );
}

export function LiveClockDisplay() {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), 1000);
    return () => clearInterval(timer);
  }, []);
  return (
    <div className="flex flex-col items-center gap-2">
      <time data-testid="live-clock" className="font-mono text-7xl font-bold tabular-nums">
        {formatTimeOfDay(now)}
      </time>
      <span className="text-xs text-muted-foreground">Horário do sistema</span>
    </div>
  );
}

const BUTTON = "flex items-center gap-2 rounded-lg px-5 py-2.5 text-sm font-semibold disabled:cursor-not-allowed disabled:opacity-40";
const PRIMARY = `${BUTTON} bg-primary text-primary-foreground`;
const DESTRUCTIVE = `${BUTTON} bg-destructive text-destructive-foreground`;
const SECONDARY = `${BUTTON} bg-secondary text-secondary-foreground`;

export function ClockActions({ controls: c }: { controls: ClockControls }) {
  if (c.mode === "clock") {
    return c.isProjectingClock ? (
      <button type="button" className={DESTRUCTIVE} onClick={c.stopProjection}>
        <Square className="h-4 w-4" aria-hidden />
        Parar Projeção
      </button>
    ) : (
      <button type="button" className={PRIMARY} onClick={c.startClockProjection}>
        <Play className="h-4 w-4" aria-hidden />
        Projetar
      </button>
    );
  }
  const empty = c.hours === 0 && c.minutes === 0 && c.seconds === 0;
  return (
    <div className="flex flex-wrap items-center justify-center gap-3">
      {!c.isRunning && !c.isFinished && (
        <button type="button" className={PRIMARY} disabled={empty} onClick={c.start}>
          <Play className="h-4 w-4" aria-hidden />
          Projetar
        </button>
      )}
      {c.isRunning && !c.isPaused && (
        <button type="button" className={`${BUTTON} bg-warning text-warning-foreground`} onClick={c.pause}>
          <Pause className="h-4 w-4" aria-hidden />
          Pausar
        </button>
      )}
      {c.isRunning && c.isPaused && (
        <button type="button" className={PRIMARY} onClick={c.resume}>
          <Play className="h-4 w-4" aria-hidden />
          Retomar
        </button>
      )}
      {(c.isRunning || c.isFinished) && (
        <>
          <button type="button" className={DESTRUCTIVE} onClick={c.stopProjection}>
            <Square className="h-4 w-4" aria-hidden />
            Parar
          </button>
          <button type="button" className={SECONDARY} onClick={c.reset}>
            <RotateCcw className="h-4 w-4" aria-hidden />
            Resetar
          </button>
        </>
      )}
    </div>
  );
}
