// Picture files read through the shell, held as Blob URLs so a recent picture needs no new read.
import { invoke } from "../bridge";

export const PICTURE_CACHE_SIZE = 20;

export interface PictureCache {
  get(path: string): string | undefined;
  /** Adds an entry; with the cache full, the oldest entry goes first and its URL is revoked. */
  put(path: string, url: string): void;
  /** Revokes every URL (the page is being left). */
  clear(): void;
}

export function createPictureCache(limit = PICTURE_CACHE_SIZE): PictureCache {
  const entries = new Map<string, string>();
  return {
    get: (path) => entries.get(path),
    put(path, url) {
      const old = entries.get(path);
      if (old !== undefined) {
        entries.delete(path);
        if (old !== url) URL.revokeObjectURL(old);
      }
      while (entries.size >= limit) {
        const [oldestPath, oldestUrl] = entries.entries().next().value!;
        entries.delete(oldestPath);
        URL.revokeObjectURL(oldestUrl);
      }
      entries.set(path, url);
    },
    clear() {
      for (const url of entries.values()) URL.revokeObjectURL(url);
      entries.clear();
    },
  };
}

const MIME: Record<string, string> = { jpg: "image/jpeg", jpeg: "image/jpeg", png: "image/png", webp: "image/webp" };

function toBytes(data: unknown): Uint8Array<ArrayBuffer> {
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength) as ArrayBuffer);
  if (Array.isArray(data)) return Uint8Array.from(data as number[]);
  throw "Resposta inesperada ao ler arquivo";
}

/** Reads a local picture file and answers a Blob URL of its bytes. */
export async function readPictureFile(path: string): Promise<string> {
  const data = await invoke("plugin:fs|read_file", { path, options: null });
  const ext = path.split(".").pop()?.toLowerCase() ?? "";
  return URL.createObjectURL(new Blob([toBytes(data)], MIME[ext] ? { type: MIME[ext] } : {}));
}
