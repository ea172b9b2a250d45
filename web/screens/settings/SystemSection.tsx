// The "Sistema" section: audio switch, catalogue sync and program update.
import { useEffect, useState, type ReactNode } from "react";
import { RefreshCw } from "lucide-react";
import { useAudioStore, useSyncStore, useUpdateStore } from "../../stores";
import { useAutoSync } from "../../services/auto-sync";
import { useUpdater } from "../../services/update-controller";
import { formatRelativeSync } from "../../components/format-relative-sync";
import { REDRAW_MS, SYNC_NOTICE_MS, syncOutcome } from "./settings-options";

function Card({ title, subtitle, children }: { title: string; subtitle: string; children: ReactNode }) {
  return (
    <section className="space-y-4 rounded-2xl border border-border bg-card p-6">
      <div>
        <h3 className="text-base font-bold">{title}</h3>
        <p className="text-xs text-muted-foreground">{subtitle}</p>
      </div>
      {children}
    </section>
  );
}

function SwitchRow({ label, hint, checked, onToggle }: { label: string; hint: string; checked: boolean; onToggle: () => void }) {
  return (
    <div className="flex items-center justify-between gap-4">
      <div>
        <p className="text-sm font-medium">{label}</p>
        <p className="text-xs text-muted-foreground">{hint}</p>
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-label={label}
        onClick={onToggle}
        className={`relative h-6 w-11 shrink-0 rounded-full transition-colors ${checked ? "bg-primary" : "bg-muted"}`}
      >
        <span className={`absolute top-0.5 h-5 w-5 rounded-full bg-white transition-all ${checked ? "left-[1.375rem]" : "left-0.5"}`} />
      </button>
    </div>
  );
}

/** Redraws every minute while there is a time to put in words. */
function useMinuteRedraw(active: boolean) {
  const [, setTick] = useState(0);
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => setTick((n) => n + 1), REDRAW_MS);
    return () => clearInterval(timer);
  }, [active]);
}

export function SystemSection({ showSuccess }: { showSuccess: (message: string, duration?: number) => void }) {
  const endOnAudio = useAudioStore((s) => s.endProjectionOnAudioEnd);
  const autoSyncEnabled = useSyncStore((s) => s.autoSyncEnabled);
  const { updateStatus, updateVersion, updateProgress } = useUpdateStore();
  const { syncNow, isSyncing, lastSyncAt, isOnline } = useAutoSync();
  const { checkForUpdate } = useUpdater({ showSuccess });
  const [syncError, setSyncError] = useState<string | null>(null);
  useMinuteRedraw(Boolean(lastSyncAt));

  const onSync = async () => {
    setSyncError(null);
    const outcome = syncOutcome(await syncNow());
    if (outcome.kind === "success") showSuccess(outcome.message, SYNC_NOTICE_MS);
    else setSyncError(outcome.message);
  };

  const total = updateProgress?.total ?? 0;
  const fraction = updateProgress && total > 0 ? updateProgress.downloaded / total : 0;
  const checking = updateStatus === "checking";

  return (
    <div className="mx-auto w-full max-w-[42rem] space-y-6">
      <Card title="Reprodução de Áudio" subtitle="Configurações da reprodução de áudio integrada.">
        <SwitchRow
          label="Encerrar projeção ao fim do áudio"
          hint="Fecha automaticamente a projeção quando o áudio do louvor terminar"
          checked={endOnAudio}
          onToggle={() => useAudioStore.getState().setEndProjectionOnAudioEnd(!endOnAudio)}
        />
      </Card>

      <Card title="Atualização de Louvores" subtitle="Sincronize os louvores com a base do Tessivo.">
        <SwitchRow
          label="Permitir atualizações automáticas"
          hint="Sincroniza ao abrir o app e ao reconectar."
          checked={autoSyncEnabled}
          onToggle={() => useSyncStore.getState().setAutoSyncEnabled(!autoSyncEnabled)}
        />
        {!isOnline && <p className="text-xs text-warning">Enquanto offline não é possível atualizar os louvores.</p>}
        <button
          type="button"
          onClick={() => void onSync()}
          disabled={isSyncing || !isOnline}
          className="flex items-center gap-2 rounded-lg bg-primary px-4 py-2 text-sm font-semibold text-primary-foreground disabled:opacity-50"
        >
          <RefreshCw className={`h-4 w-4 ${isSyncing ? "animate-spin" : ""}`} aria-hidden />
          Atualizar agora
        </button>
        {syncError && (
          <p role="alert" className="text-xs text-destructive">
            {syncError}
          </p>
        )}
        <p className="text-xs text-muted-foreground">{formatRelativeSync(lastSyncAt)}</p>
      </Card>

      <Card title="Atualizações do Tessivo" subtitle="Mantenha seu sistema na versão mais recente.">
        {updateStatus === "available" && (
          <p className="text-sm font-medium text-primary">Nova versão{updateVersion ? ` ${updateVersion}` : ""} disponível</p>
        )}
        {updateStatus === "opening" && <p className="text-sm">Arraste o app para a pasta Aplicativos. Fechando em breve...</p>}
        {updateProgress ? (
          <div>
            <div className="mb-1 flex justify-between text-xs text-muted-foreground">
              <span>Progresso do Download</span>
              {/* Without a known length there is no figure to give. */}
              <span>{total > 0 ? `${Math.round(fraction * 100)}%` : "…"}</span>
            </div>
            <div className="h-1.5 overflow-hidden rounded-full bg-muted">
              <div className="h-full bg-primary transition-[width] duration-300" style={{ width: `${fraction * 100}%` }} />
            </div>
          </div>
        ) : (
          <p className="text-sm text-muted-foreground">
            Clique no botão abaixo para verificar se existem novas funcionalidades ou correções de estabilidade disponíveis.
          </p>
        )}
        <button
          type="button"
          onClick={() => void checkForUpdate()}
          disabled={checking || updateProgress !== null || updateStatus === "opening"}
          className="flex items-center gap-2 rounded-lg border border-border px-4 py-2 text-sm font-semibold disabled:opacity-50"
        >
          <RefreshCw className={`h-4 w-4 ${checking ? "animate-spin" : ""}`} aria-hidden />
          Verificar Agora
        </button>
      </Card>
    </div>
  );
}
