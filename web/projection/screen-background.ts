// A slide's background picture drawn once at the screen's size, with the slide's dimming in it. The engine
// paints in software: a step that repaints the whole screen (into or out of a song's first slide, where the
// picture changes) would otherwise scale the picture again and blend the dimming over every pixel; this copy
// is drawn pixel for pixel.

/** The dimming over every background picture, as the console's previews draw it (`bg-black/30`). */
const BACKGROUND_DIMMING = "rgba(0, 0, 0, 0.3)";
/** The song's two pictures and the Bible's: a service cycles between these. */
export const SCREEN_BACKGROUNDS_KEPT = 3;

export interface ScreenSize {
  width: number;
  height: number;
}

const keyOf = (url: string, size: ScreenSize) => `${size.width}x${size.height} ${url}`;

// Decoded from the file's bytes into a bitmap of its own, closed once drawn: the engine's image cache never
// holds the decoded picture beside its copy.
async function drawAtSize(url: string, size: ScreenSize): Promise<HTMLCanvasElement | null> {
  const answer = await fetch(url);
  if (!answer.ok) return null;
  const picture = await createImageBitmap(await answer.blob());
  try {
    const canvas = document.createElement("canvas");
    canvas.width = size.width;
    canvas.height = size.height;
    const context = canvas.getContext("2d", { alpha: false });
    if (!context) return null;
    context.imageSmoothingQuality = "high";
    context.drawImage(picture, 0, 0, size.width, size.height);
    context.fillStyle = BACKGROUND_DIMMING;
    context.fillRect(0, 0, size.width, size.height);
    return canvas;
  } finally {
    picture.close();
  }
}

export class ScreenBackgrounds {
  private ready = new Map<string, HTMLCanvasElement>();
  private pending = new Map<string, Promise<HTMLCanvasElement | null>>();
  private size = "";

  constructor(private readonly draw: (url: string, size: ScreenSize) => Promise<HTMLCanvasElement | null> = drawAtSize) {}

  get(url: string, size: ScreenSize): HTMLCanvasElement | undefined {
    this.resize(size);
    return this.ready.get(keyOf(url, size));
  }

  /** Draws the copy once; a picture that cannot be read or drawn gives null (the slide keeps the plain path). */
  prepare(url: string, size: ScreenSize): Promise<HTMLCanvasElement | null> {
    this.resize(size);
    const key = keyOf(url, size);
    const held = this.ready.get(key);
    if (held) return Promise.resolve(held);
    let drawing = this.pending.get(key);
    if (!drawing) {
      drawing = this.draw(url, size)
        .catch(() => null)
        .then((canvas) => {
          this.pending.delete(key);
          if (canvas && key.startsWith(`${this.size} `)) this.keep(key, canvas);
          return canvas;
        });
      this.pending.set(key, drawing);
    }
    return drawing;
  }

  // Copies for another screen size are never drawn again.
  private resize(size: ScreenSize): void {
    const now = `${size.width}x${size.height}`;
    if (now !== this.size) this.ready.clear();
    this.size = now;
  }

  private keep(key: string, canvas: HTMLCanvasElement): void {
    this.ready.delete(key);
    if (this.ready.size >= SCREEN_BACKGROUNDS_KEPT) this.ready.delete(this.ready.keys().next().value as string);
    this.ready.set(key, canvas);
  }
}
