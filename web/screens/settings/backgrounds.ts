// Backgrounds chosen on the settings screen: copied into the data folder by the native side.
import { useEffect, useState } from "react";
import { invoke, reportError } from "../../bridge";
import { bytesOf, picturePath, withPictureVersion } from "../../projection/picture-cache";

export const IMAGE_FILTERS = [{ name: "Imagens", extensions: ["jpg", "png", "jpeg", "webp"] }];

async function chooseImage(): Promise<string | null> {
  const chosen = await invoke<string | string[] | null>("plugin:dialog|open", { options: { multiple: false, filters: IMAGE_FILTERS } });
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return chosen || null;
}

/** Title, lyrics and Bible backgrounds; a failure leaves the setting as it was. */
export async function pickProjectionBackground(store: (path: string) => void): Promise<void> {
  try {
    const path = await chooseImage();
    if (!path) return;
    store(await invoke<string>("save_projection_background", { path }));
  } catch (error) {
    console.error("Erro ao salvar imagem de fundo:", error);
    reportError("settings.saveProjectionBackground", error);
  }
}

export async function pickClockBackground(store: (path: string) => void): Promise<void> {
  try {
    const path = await chooseImage();
    if (!path) return;
    // The file keeps its name when replaced; the version makes the screen and the preview read it again.
    store(withPictureVersion(await invoke<string>("save_clock_background", { path }), Date.now()));
  } catch (error) {
    console.error("Erro ao salvar imagem de fundo do relógio:", error);
  }
}

export async function removeClockBackground(store: (path: string) => void): Promise<void> {
  try {
    await invoke("delete_clock_background");
    store("");
  } catch (error) {
    console.error("Erro ao remover imagem de fundo do relógio:", error);
  }
}

/** A Blob URL of the clock background's file, or "" while there is none or it cannot be read. */
export function useClockBackgroundPreview(path: string): string {
  const [url, setUrl] = useState("");
  useEffect(() => {
    if (!path) {
      setUrl("");
      return;
    }
    let superseded = false;
    let created = "";
    invoke<unknown>("plugin:fs|read_file", { path: picturePath(path) }).then(
      (data) => {
        if (superseded) return;
        created = URL.createObjectURL(new Blob([bytesOf(data) as BlobPart]));
        setUrl(created);
      },
      (error: unknown) => {
        console.error("Erro ao carregar imagem de fundo do relógio:", error);
        if (!superseded) setUrl("");
      },
    );
    // The previous URL goes when the path changes or the screen closes.
    return () => {
      superseded = true;
      if (created) URL.revokeObjectURL(created);
    };
  }, [path]);
  return url;
}
