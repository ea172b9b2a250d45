// A picture of the data folder, read through the shell and shown as a Blob URL.
import { useEffect, useState } from "react";
import { ImageOff } from "lucide-react";
import { invoke, reportError } from "../../bridge";
import { bytesOf } from "../../projection/picture-cache";

export interface LocalImageProps {
  path: string;
  alt: string;
  className?: string;
}

export function LocalImage({ path, alt, className = "" }: LocalImageProps) {
  const [url, setUrl] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    // A read that arrives after the path changed or the picture went away is dropped.
    let superseded = false;
    let created: string | null = null;
    setUrl(null);
    setFailed(false);
    invoke<unknown>("plugin:fs|read_file", { path })
      .then((data) => {
        if (superseded) return;
        // No media type: the browser finds the format in the bytes.
        created = URL.createObjectURL(new Blob([bytesOf(data) as BlobPart]));
        setUrl(created);
      })
      .catch((error: unknown) => {
        console.error("Erro ao carregar imagem:", error);
        reportError("gallery.loadImage", error);
        if (!superseded) setFailed(true);
      });
    return () => {
      superseded = true;
      if (created !== null) URL.revokeObjectURL(created);
    };
  }, [path]);

  if (failed) {
    return (
      <div role="img" aria-label={`Erro ao carregar ${alt}`} className={`flex items-center justify-center bg-muted ${className}`}>
        <ImageOff className="h-8 w-8 text-muted-foreground/30" aria-hidden />
      </div>
    );
  }
  if (url !== null) return <img src={url} alt={alt} className={className} loading="lazy" />;
  return <div role="status" aria-label="Carregando imagem" className={`animate-pulse bg-muted ${className}`} />;
}
