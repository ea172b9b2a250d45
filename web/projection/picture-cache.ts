// File pictures held as Blob URLs, so switching back to a recent picture needs no file read.
import { invoke } from "../bridge";

export const PICTURE_CACHE_SIZE = 20;

const MIME: Record<string, string> = { png: "image/png", jpg: "image/jpeg", jpeg: "image/jpeg", webp: "image/webp" };

export function bytesOf(data: unknown): Uint8Array {
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (Array.isArray(data)) return Uint8Array.from(data as number[]);
  throw "Resposta inesperada ao ler arquivo";
}

// A file picture may be named with a version after its path ("…/clock-bg.png#v=1734350000000"):
// a picture replaced under the same file name gets a new name, so caches keyed by it read it again.
const VERSION = /#v=\d+$/;

export function withPictureVersion(path: string, version: number): string {
  return `${picturePath(path)}#v=${version}`;
}

/** The file behind a picture name, without its version. */
export function picturePath(name: string): string {
  return name.replace(VERSION, "");
}

/** The square a thumbnail's copy fits in: sharp in the gallery's two columns on a 2× screen. */
export const THUMBNAIL_BOX = 512;

export interface PictureBox {
  width: number;
  height: number;
}

/** This window's screen in device pixels: what a picture drawn over all of it needs, and no more. */
export function screenBox(): PictureBox {
  const ratio = window.devicePixelRatio || 1;
  const side = (css: number) => Math.min(8192, Math.max(1, Math.round(css * ratio)));
  return { width: side(window.screen.width), height: side(window.screen.height) };
}

/**
 * Whom a copy is for, which decides its turn on the native side: the wall's first (the projection's own
 * requests always are), then the console's large view, then a gallery's thumbnails in the order asked.
 */
export type PictureUse = "wall" | "view" | "list";

/**
 * A stored picture fitted in the box, so the page never decodes more of it than it draws: the native side
 * answers the original when it fits already, else a copy it keeps in its cache.
 */
export function pictureCopy(path: string, box: PictureBox, use: PictureUse): Promise<string> {
  return invoke<string>("picture_copy", { path, width: box.width, height: box.height, use });
}

export class PictureCache {
  private entries = new Map<string, string>();

  get(path: string): string | undefined {
    return this.entries.get(path);
  }

  /** Inserts in order; the oldest entry goes (and its URL is revoked) when the cache is full. */
  add(path: string, url: string): void {
    const old = this.entries.get(path);
    if (old !== undefined) {
      if (old !== url) URL.revokeObjectURL(old);
      this.entries.delete(path);
    } else if (this.entries.size >= PICTURE_CACHE_SIZE) {
      const [oldestPath, oldestUrl] = this.entries.entries().next().value as [string, string];
      this.entries.delete(oldestPath);
      URL.revokeObjectURL(oldestUrl);
    }
    this.entries.set(path, url);
  }

  /** The picture's URL from the cache, else read from disk and kept. */
  async load(path: string): Promise<string> {
    const hit = this.entries.get(path);
    if (hit !== undefined) return hit;
    const file = await pictureCopy(picturePath(path), screenBox(), "wall");
    const data = await invoke<unknown>("plugin:fs|read_file", { path: file });
    const extension = file.split(".").pop()?.toLowerCase() ?? "";
    const blob = new Blob([bytesOf(data) as BlobPart], MIME[extension] ? { type: MIME[extension] } : undefined);
    const url = URL.createObjectURL(blob);
    // A read of the same path may have finished meanwhile; keep one URL per path.
    const raced = this.entries.get(path);
    if (raced !== undefined) {
      URL.revokeObjectURL(url);
      return raced;
    }
    this.add(path, url);
    return url;
  }

  clear(): void {
    for (const url of this.entries.values()) URL.revokeObjectURL(url);
    this.entries.clear();
  }
}
