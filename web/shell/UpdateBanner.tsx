import type { MouseEvent } from "react";
import { CircleExclamationPoint, Download, ExternalLink, FolderOpen, LoaderCircle, RefreshCw, X } from "lucide-react";
import { invoke, reportError } from "../bridge";
import { useUpdateStore, type UpdateProgress } from "../stores";
import { MANUAL_UPDATE_URL, useUpdater } from "../services/update-controller";

const SHOWN = new Set(["available", "downloading", "installing", "opening", "error"]);

/** Not capped: the server's length may be wrong, and the figure says so. */
export function downloadPercent(progress: UpdateProgress | null): number {
  if (!progress || !(progress.total > 0)) return 0;
  return Math.round((progress.downloaded / progress.total) * 100);
}

function DismissButton() {
  return (
    <button
      type="button"
      aria-label="Dispensar"
      onClick={() => useUpdateStore.getState().setUpdateStatus("idle")}
      className="rounded-md p-1 text-muted-foreground hover:bg-primary/10"
    >
      <X className="h-4 w-4" aria-hidden />
    </button>
  );
}

const ACTION = "flex items-center gap-1.5 rounded-md bg-primary px-3 py-1.5 text-[11px] font-bold uppercase text-primary-foreground";

function openManualPage(event: MouseEvent<HTMLAnchorElement>) {
  event.preventDefault();
  invoke("plugin:opener|open_url", { url: MANUAL_UPDATE_URL }).catch((error: unknown) => {
    console.error("[Updater] Erro ao abrir a página de download:", error);
    reportError("updater.install", error);
  });
}

export function UpdateBanner() {
  const status = useUpdateStore((s) => s.updateStatus);
  const version = useUpdateStore((s) => s.updateVersion);
  const progress = useUpdateStore((s) => s.updateProgress);
  const error = useUpdateStore((s) => s.updateError);
  const { downloadAndInstall } = useUpdater();
  if (!SHOWN.has(status)) return null;
  const isError = status === "error";
  const percent = downloadPercent(progress);

  return (
    <div
      role={isError ? "alert" : "status"}
      aria-live={isError ? "assertive" : "polite"}
      data-testid="update-banner"
      className="flex w-full shrink-0 items-center gap-3 border-t border-primary/30 bg-primary/10 px-4 py-2.5 text-sm backdrop-blur-[8px]"
    >
      {status === "available" && (
        <>
          <RefreshCw className="h-4 w-4 text-primary" aria-hidden />
          <span className="flex-1">Nova versão{version ? ` ${version}` : ""} disponível</span>
          <button type="button" onClick={() => void downloadAndInstall()} className={ACTION}>
            <Download className="h-3.5 w-3.5" aria-hidden />
            Atualizar agora
          </button>
          <DismissButton />
        </>
      )}
      {status === "downloading" && (
        <>
          <Download className="h-4 w-4 animate-pulse text-primary" aria-hidden />
          <div className="flex-1">
            <div className="mb-1 flex justify-between text-xs text-muted-foreground">
              <span>Baixando atualização...</span>
              <span>{percent}%</span>
            </div>
            <div
              role="progressbar"
              aria-valuenow={percent}
              aria-valuemin={0}
              aria-valuemax={100}
              aria-label="Progresso do download"
              className="h-1.5 overflow-hidden rounded-full bg-muted"
            >
              <div className="h-full bg-primary transition-[width] duration-300" style={{ width: `${percent}%` }} />
            </div>
          </div>
        </>
      )}
      {status === "installing" && (
        <>
          <LoaderCircle className="h-4 w-4 animate-spin text-primary" aria-hidden />
          <span className="flex-1">Instalando atualização...</span>
        </>
      )}
      {status === "opening" && (
        <>
          <FolderOpen className="h-4 w-4 text-primary" aria-hidden />
          <span className="flex-1">Arraste o app para a pasta Aplicativos. Fechando em breve...</span>
        </>
      )}
      {isError && (
        <>
          <CircleExclamationPoint className="h-4 w-4 text-destructive" aria-hidden />
          <div className="flex-1">
            <p>{error ?? "Erro ao atualizar"}</p>
            <p className="text-xs text-muted-foreground">
              Você também pode{" "}
              <a
                href={MANUAL_UPDATE_URL}
                onClick={openManualPage}
                aria-label="Atualizar manualmente (abre no navegador)"
                className="inline-flex items-center gap-0.5 underline"
              >
                atualizar manualmente
                <ExternalLink className="h-3 w-3" aria-hidden />
              </a>
            </p>
          </div>
          <button type="button" onClick={() => void downloadAndInstall()} className={ACTION}>
            <RefreshCw className="h-3.5 w-3.5" aria-hidden />
            Tentar novamente
          </button>
          <DismissButton />
        </>
      )}
    </div>
  );
}
