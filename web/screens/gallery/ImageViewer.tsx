import { useCallback, useEffect, useRef, useState } from "react";
import { Images, Play, Snowflake, Square, Trash } from "lucide-react";
import { invoke, listen, reportError } from "../../bridge";
import { SelectField } from "../../components/SelectField";
import { useMonitors, NO_MONITOR_CHOSEN } from "../../projection/monitors";
import { projectImage } from "../../projection/image";
import { pictureCopy } from "../../projection/picture-cache";
import { frozenImageContent, useGalleryStore, useProjectionStore } from "../../stores";
import { DeleteImageDialog } from "./DeleteImageDialog";
import { formatFileSize } from "./format-size";
import { LocalImage } from "../../components/LocalImage";
import { Toast } from "./Toast";

export const DELETED_TOAST_MS = 2000;

/** The gallery's main area: monitor picker, projection controls, large view and deletion. */
export function ImageViewer() {
  const selectedImage = useGalleryStore((s) => s.selectedImage);
  const { deleteImage, setSelectedImage } = useGalleryStore.getState();
  const isProjecting = useProjectionStore((s) => s.isProjecting);
  const isFrozen = useProjectionStore((s) => s.isFrozen);
  const { setIsProjecting, setIsFrozen, setFrozenContent } = useProjectionStore.getState();
  const { monitors, selectedMonitor, setSelectedMonitor } = useMonitors();
  const [confirming, setConfirming] = useState(false);
  const [toastVisible, setToastVisible] = useState(false);
  const toastTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    let alive = true;
    let unlisten: (() => Promise<void>) | null = null;
    listen("projection-closed", () => {
      setIsProjecting(false);
      setIsFrozen(false);
    })
      .then((stop) => {
        if (alive) unlisten = stop;
        else stop().catch(() => {});
      })
      .catch((error: unknown) => {
        console.error("Erro ao ouvir projection-closed:", error);
        reportError("gallery.listen", error);
      });
    return () => {
      alive = false;
      unlisten?.().catch(() => {});
    };
  }, [setIsProjecting, setIsFrozen]);

  useEffect(
    () => () => {
      if (toastTimer.current) clearTimeout(toastTimer.current);
    },
    [],
  );

  // The projector's copy is made while the operator looks, so "Projetar" does not wait for it.
  const projector = monitors.find((m) => m.name === selectedMonitor);
  const projectorWidth = projector?.width ?? 0;
  const projectorHeight = projector?.height ?? 0;
  useEffect(() => {
    if (!selectedImage || projectorWidth <= 0 || projectorHeight <= 0) return;
    pictureCopy(selectedImage.path, { width: projectorWidth, height: projectorHeight }, "wall").catch(() => {
      // The projection says why, if the operator projects it.
    });
  }, [selectedImage, projectorWidth, projectorHeight]);

  const showToast = () => {
    if (toastTimer.current) clearTimeout(toastTimer.current);
    setToastVisible(true);
    toastTimer.current = setTimeout(() => {
      toastTimer.current = null;
      setToastVisible(false);
    }, DELETED_TOAST_MS);
  };

  const handleProject = async () => {
    if (!selectedImage || useProjectionStore.getState().isFrozen) return;
    const { isProjecting: wasProjecting, projectingTab } = useProjectionStore.getState();
    setIsProjecting(true);
    // A refused picture changed nothing on the wall: the console says again what it said before.
    if ((await projectImage(selectedImage, selectedMonitor || "")) === "refused")
      useProjectionStore.setState({ isProjecting: wasProjecting, projectingTab });
  };

  const handleStop = useCallback(async () => {
    setIsProjecting(false);
    setIsFrozen(false);
    try {
      await invoke("close_projection");
    } catch (error) {
      console.error("Erro ao fechar projeção:", error);
      reportError("gallery.closeProjection", error);
    }
  }, [setIsProjecting, setIsFrozen]);

  const toggleFreeze = () => {
    const frozen = useProjectionStore.getState().isFrozen;
    if (!frozen && selectedImage) setFrozenContent(frozenImageContent(selectedImage));
    setIsFrozen(!frozen);
  };

  const confirmDelete = async () => {
    const image = useGalleryStore.getState().selectedImage;
    if (!image) return;
    if (useProjectionStore.getState().isProjecting) await handleStop();
    const deleted = await deleteImage(image.filename);
    setSelectedImage(null);
    setConfirming(false);
    if (deleted) showToast();
  };

  const options = monitors.length > 0 ? monitors.map((m) => ({ value: m.name, label: m.label })) : [{ value: "", label: "Carregando..." }];
  const busy = isProjecting || isFrozen;

  return (
    <div className="flex h-full min-h-0 min-w-0 flex-1 flex-col">
      <div className="flex h-14 shrink-0 items-center justify-between gap-3 border-b border-border px-4">
        <div className="flex items-center gap-2">
          <span className="text-[10px] font-bold uppercase tracking-wide text-muted-foreground">Exibir em</span>
          <SelectField className="w-48" aria-label="Exibir em" value={selectedMonitor} options={options} placeholder={NO_MONITOR_CHOSEN} onChange={setSelectedMonitor} />
        </div>
        <div className="flex items-center gap-2">
          {busy && (
            <button
              type="button"
              onClick={toggleFreeze}
              title={isFrozen ? "Descongelar projeção" : "Congelar imagem atual no telão"}
              className={`flex items-center gap-2 rounded-lg px-3 py-2 text-sm font-semibold ${
                isFrozen ? "bg-info/15 text-info" : "bg-secondary text-secondary-foreground"
              }`}
            >
              <Snowflake className={`h-4 w-4 ${isFrozen ? "animate-pulse" : ""}`} aria-hidden />
              {isFrozen ? "Congelado" : "Congelar"}
            </button>
          )}
          {isProjecting ? (
            <button
              type="button"
              onClick={() => void handleStop()}
              className="flex items-center gap-2 rounded-lg bg-destructive px-4 py-2 text-sm font-semibold text-destructive-foreground"
            >
              <Square className="h-4 w-4" aria-hidden />
              Parar
            </button>
          ) : (
            <button
              type="button"
              onClick={() => void handleProject()}
              disabled={!selectedImage || isFrozen}
              className="flex items-center gap-2 rounded-lg bg-primary px-4 py-2 text-sm font-semibold text-primary-foreground disabled:opacity-40"
            >
              <Play className="h-4 w-4" aria-hidden />
              Projetar
            </button>
          )}
        </div>
      </div>

      {selectedImage ? (
        <div className="flex min-h-0 flex-1 flex-col">
          <div className="flex min-h-0 flex-1 items-center justify-center p-8">
            <LocalImage
              path={selectedImage.path}
              alt={selectedImage.filename}
              size="screen"
              className="max-h-full max-w-full rounded-lg object-contain shadow-xl"
            />
          </div>
          <div className="flex items-center justify-center gap-3 border-t border-border px-4 py-3 text-xs text-muted-foreground">
            <span className="truncate">{selectedImage.filename}</span>
            <span aria-hidden>|</span>
            <span>{formatFileSize(selectedImage.size)}</span>
            <button
              type="button"
              onClick={() => setConfirming(true)}
              disabled={busy}
              title={busy ? "Pare a projeção antes de excluir" : undefined}
              className="flex items-center gap-1.5 rounded-md bg-destructive/10 px-3 py-1.5 font-semibold text-destructive disabled:opacity-40"
            >
              <Trash className="h-3.5 w-3.5" aria-hidden />
              Excluir
            </button>
          </div>
        </div>
      ) : (
        <div className="flex flex-1 flex-col items-center justify-center gap-2 text-center">
          <Images className="h-12 w-12 text-muted-foreground/40" aria-hidden />
          <p className="text-sm font-semibold">Selecione uma imagem para visualizar</p>
          <p className="text-xs text-muted-foreground">Escolha uma imagem na galeria ao lado</p>
        </div>
      )}

      <Toast isVisible={toastVisible} message="Imagem excluída com sucesso" />
      {confirming && selectedImage && (
        <DeleteImageDialog filename={selectedImage.filename} onConfirm={() => void confirmDelete()} onCancel={() => setConfirming(false)} />
      )}
    </div>
  );
}
