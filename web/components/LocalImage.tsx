// A picture of the data folder, read through the shell and shown as a Blob URL.
import { useEffect, useRef, useState } from "react";
import { ImageOff } from "lucide-react";
import { errorText, invoke, reportError } from "../bridge";
import { THUMBNAIL_BOX, bytesOf, pictureCopy, screenBox } from "../projection/picture-cache";
import { takeThumbnailTurn } from "./thumbnail-turns";

export interface LocalImageProps {
  path: string;
  alt: string;
  className?: string;
  /** "thumbnail" (the default) reads a small copy, in its turn (thumbnail-turns); "screen" one the size of this screen. */
  size?: "thumbnail" | "screen";
}

interface Shown {
  key: string;
  url: string | null;
  // Why the read failed; null while it has not.
  failed: string | null;
}

export function LocalImage({ path, alt, className = "", size = "thumbnail" }: LocalImageProps) {
  // What was read for this path and size; anything else is still loading, so a new path shows its
  // placeholder at once.
  const [shown, setShown] = useState<Shown | null>(null);
  const placeholder = useRef<HTMLDivElement>(null);
  const key = `${size}:${path}`;

  useEffect(() => {
    // A read that arrives after the path changed or the picture went away is dropped.
    let superseded = false;
    let created: string | null = null;
    const read = () => {
      const box = size === "screen" ? screenBox() : { width: THUMBNAIL_BOX, height: THUMBNAIL_BOX };
      return pictureCopy(path, box, size === "screen" ? "view" : "list")
        .then((copy) => (superseded ? null : invoke<unknown>("plugin:fs|read_file", { path: copy })))
        .then((data) => {
          if (superseded) return;
          // No media type: the browser finds the format in the bytes.
          created = URL.createObjectURL(new Blob([bytesOf(data) as BlobPart]));
          setShown({ key, url: created, failed: null });
        })
        .catch((error: unknown) => {
          console.error("Erro ao carregar imagem:", error);
          reportError("gallery.loadImage", error);
          if (!superseded) setShown({ key, url: null, failed: errorText(error) });
        });
    };
    let giveUp: (() => void) | null = null;
    if (size === "thumbnail" && placeholder.current) giveUp = takeThumbnailTurn(placeholder.current, read);
    else void read();
    return () => {
      superseded = true;
      giveUp?.();
      if (created !== null) URL.revokeObjectURL(created);
    };
  }, [path, size, key]);

  const current = shown?.key === key ? shown : null;
  if (current?.failed != null) {
    return (
      <div role="img" aria-label={`Erro ao carregar ${alt}`} title={current.failed} className={`flex flex-col items-center justify-center gap-1 bg-muted p-2 text-center ${className}`}>
        <ImageOff className="h-8 w-8 text-muted-foreground/30" aria-hidden />
        <span className="text-[10px] text-muted-foreground">{current.failed}</span>
      </div>
    );
  }
  if (current?.url) return <img src={current.url} alt={alt} className={className} loading="lazy" />;
  return <div ref={placeholder} role="status" aria-label="Carregando imagem" className={`animate-pulse bg-muted ${className}`} />;
}
