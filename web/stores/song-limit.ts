// How much text one song may hold; the native side refuses the same songs (config/song_limits.json).
import limits from "../../config/song_limits.json";

export const MAX_SONG_TEXT_BYTES: number = limits.max_song_text_bytes;

/** The UTF-8 length of the texts together, as the library counts them, without encoding them. */
export function songTextBytes(...texts: string[]): number {
  let bytes = 0;
  for (const text of texts)
    for (let i = 0; i < text.length; i++) {
      const unit = text.charCodeAt(i);
      // a surrogate pair is 4 bytes: 2 for each half
      bytes += unit < 0x80 ? 1 : unit < 0x800 || (unit >= 0xd800 && unit < 0xe000) ? 2 : 3;
    }
  return bytes;
}

/** Why a song of `bytes` bytes is refused; the library's own text for it. */
export function songTooLongText(bytes: number): string {
  return `Louvor grande demais: ${Math.ceil(bytes / 1024)} KB de título e letra; o máximo é ${MAX_SONG_TEXT_BYTES / 1024} KB`;
}
