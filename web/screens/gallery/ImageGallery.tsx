import { useEffect, useRef } from "react";
import { ImageOff, ImagePlus, Images, LoaderCircle, X } from "lucide-react";
import { useGalleryStore, type ImportRefusal } from "../../stores";
import { LocalImage } from "../../components/LocalImage";
import { ThumbnailGrid } from "./ThumbnailGrid";

/** The gallery's left column: the import button and the thumbnails. */
export function ImageGallery() {
  const images = useGalleryStore((s) => s.galleryImages);
  const selected = useGalleryStore((s) => s.selectedImage);
  const loading = useGalleryStore((s) => s.galleryLoading);
  const listError = useGalleryStore((s) => s.galleryError);
  const importing = useGalleryStore((s) => s.importingImages);
  const unreadable = useGalleryStore((s) => s.unreadableImages);
  const refusals = useGalleryStore((s) => s.importRefusals);
  const { loadGalleryImages, importImages, setSelectedImage } = useGalleryStore.getState();
  const scroller = useRef<HTMLDivElement>(null);

  // Reloaded each time the gallery tab is opened.
  useEffect(() => {
    void loadGalleryImages();
  }, [loadGalleryImages]);

  return (
    <div className="flex h-full min-h-0 flex-1 flex-col gap-3 p-3">
      <button
        type="button"
        onClick={() => void importImages()}
        disabled={importing}
        className="flex w-full items-center justify-center gap-2 rounded-lg bg-primary px-4 py-2.5 text-sm font-semibold text-primary-foreground disabled:opacity-60"
      >
        {importing ? <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden /> : <ImagePlus className="h-4 w-4" aria-hidden />}
        {importing ? "Importando..." : "Importar Imagens"}
      </button>

      {refusals.length > 0 && <ImportRefusals refusals={refusals} onDismiss={() => useGalleryStore.getState().dismissImportRefusals()} />}

      <div ref={scroller} className="min-h-0 flex-1 overflow-y-auto">
        {loading ? (
          <div role="status" aria-label="Carregando imagens" className="grid grid-cols-2 gap-2">
            {Array.from({ length: 6 }, (_, i) => (
              <div key={i} className="aspect-square animate-pulse rounded-lg bg-muted" />
            ))}
          </div>
        ) : listError !== null && images.length === 0 ? (
          <div role="alert" className="rounded-lg border border-destructive/20 bg-destructive/10 p-3 text-[12px] text-destructive">
            <p className="font-semibold">A galeria não pôde ser lida:</p>
            <p className="mt-1 break-words">{listError}</p>
          </div>
        ) : images.length === 0 ? (
          <div className="flex h-full flex-col items-center justify-center gap-2 p-4 text-center">
            <Images className="h-10 w-10 text-muted-foreground/40" aria-hidden />
            <p className="text-sm font-semibold">Nenhuma imagem importada</p>
            <p className="text-xs text-muted-foreground">Importe imagens para projetá-las</p>
            <button
              type="button"
              onClick={() => void importImages()}
              className="mt-1 rounded-md bg-secondary px-3 py-1 text-xs font-semibold text-secondary-foreground"
            >
              Importar
            </button>
          </div>
        ) : (
          <ThumbnailGrid
            items={images}
            scroller={scroller}
            after={
              importing &&
              Array.from({ length: 2 }, (_, i) => (
                <div key={`importing-${i}`} className="flex aspect-square animate-pulse items-center justify-center rounded-lg bg-muted">
                  <LoaderCircle className="h-5 w-5 animate-spin text-muted-foreground" aria-hidden />
                </div>
              ))
            }
          >
            {(image) => {
              const isSelected = selected?.filename === image.filename;
              return (
                <button
                  key={image.filename}
                  type="button"
                  data-testid={`gallery-thumbnail-${image.filename}`}
                  aria-label={`Selecionar ${image.filename}`}
                  aria-pressed={isSelected}
                  onClick={() => setSelectedImage(image)}
                  className={`aspect-square overflow-hidden rounded-lg border-2 ${
                    isSelected ? "scale-[0.97] border-primary shadow-lg" : "border-transparent hover:border-primary/40"
                  }`}
                >
                  {unreadable[image.filename] ? (
                    <UnreadablePicture reason={unreadable[image.filename]} />
                  ) : (
                    <LocalImage path={image.path} alt={image.filename} className="h-full w-full object-cover" />
                  )}
                </button>
              );
            }}
          </ThumbnailGrid>
        )}
      </div>
    </div>
  );
}

/** The files an import did not take, each with the reason (which names the file). */
function ImportRefusals({ refusals, onDismiss }: { refusals: ImportRefusal[]; onDismiss: () => void }) {
  const files = refusals.filter((r) => r.path !== "").length;
  const heading =
    files === 0 ? "Nenhuma imagem foi importada:" : files === 1 ? "1 arquivo não foi importado:" : `${files} arquivos não foram importados:`;
  return (
    <div role="alert" className="relative max-h-48 shrink-0 overflow-y-auto rounded-lg border border-destructive/20 bg-destructive/10 p-3 pr-8 text-[12px] text-destructive">
      <p className="font-semibold">{heading}</p>
      <ul className="mt-1 space-y-1 break-words">
        {refusals.map((r, i) => (
          <li key={i}>{r.path === "" || r.reason.includes(r.path) ? r.reason : `${fileName(r.path)}: ${r.reason}`}</li>
        ))}
      </ul>
      <button type="button" aria-label="Fechar aviso" onClick={onDismiss} className="absolute right-2 top-2 rounded p-0.5 opacity-70 hover:opacity-100">
        <X className="h-3.5 w-3.5" aria-hidden />
      </button>
    </div>
  );
}

const fileName = (path: string) => path.split(/[\\/]/).pop() ?? path;

/** In place of a thumbnail the projection refused: the picture is gone or cannot be read. */
function UnreadablePicture({ reason }: { reason: string }) {
  return (
    <div role="img" aria-label={reason} title={reason} className="flex h-full w-full flex-col items-center justify-center gap-1 bg-muted p-2 text-center">
      <ImageOff className="h-6 w-6 text-destructive/70" aria-hidden />
      <span className="text-[10px] font-semibold text-muted-foreground">
        {reason.startsWith("Imagem não encontrada") ? "Não encontrada" : "Não pode ser lida"}
      </span>
    </div>
  );
}
