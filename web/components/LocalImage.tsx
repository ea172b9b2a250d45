// A picture of the data folder, read through the shell and shown as a Blob URL.
import { useEffect, useState } from "react";
import { ImageOff } from "lucide-react";
import { errorText, invoke, reportError } from "../bridge";
import { THUMBNAIL_BOX, bytesOf, pictureCopy, screenBox } from "../projection/picture-cache";

export interface LocalImageProps {
  path: string;
  alt: string;
  className?: string;
  /** "thumbnail" (the default) reads a small copy; "screen" one the size of this screen. */
  size?: "thumbnail" | "screen";
}

export function LocalImage({ path, alt, className = "", size = "thumbnail" }: LocalImageProps) {
  const [url, setUrl] = useState<string | null>(null);
  // Why the read failed; null while it has not.
  const [failed, setFailed] = useState<string | null>(null);

  useEffect(() => {
    // A read that arrives after the path changed or the picture went away is dropped.
    let superseded = false;
    let created: string | null = null;
    setUrl(null);
    setFailed(null);
    const box = size === "screen" ? screenBox() : { width: THUMBNAIL_BOX, height: THUMBNAIL_BOX };
    pictureCopy(path, box)
      .then((copy) => (superseded ? null : invoke<unknown>("plugin:fs|read_file", { path: copy })))
      .then((data) => {
        if (superseded) return;
        // No media type: the browser finds the format in the bytes.
        created = URL.createObjectURL(new Blob([bytesOf(data) as BlobPart]));
        setUrl(created);
      })
      .catch((error: unknown) => {
        console.error("Erro ao carregar imagem:", error);
        reportError("gallery.loadImage", error);
        if (!superseded) setFailed(errorText(error));
      });
    return () => {
      superseded = true;
      if (created !== null) URL.revokeObjectURL(created);
    };
  }, [path, size]);

  if (failed !== null) {
    return (
      <div role="img" aria-label={`Erro ao carregar ${alt}`} title={failed} className={`flex flex-col items-center justify-center gap-1 bg-muted p-2 text-center ${className}`}>
        <ImageOff className="h-8 w-8 text-muted-foreground/30" aria-hidden />
        <span className="text-[10px] text-muted-foreground">{failed}</span>
      </div>
    );
  }
  if (url !== null) return <img src={url} alt={alt} className={className} loading="lazy" />;
  return <div role="status" aria-label="Carregando imagem" className={`animate-pulse bg-muted ${className}`} />;
}
