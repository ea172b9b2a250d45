// Where a slide's text would just fit its box, worked out without a layout: its words measured once by a
// canvas in the text's own font and wrapped greedily at the box's width, size by size. The fit only takes
// it as a guess and lays out the two sizes its halving would end between, so a wrong guess costs layouts,
// never a wrong size.

/** Width of each word and of a space, for each line of the text, at MEASURE_PX; letter spacing included. */
interface MeasuredText {
  lines: number[][];
  space: number;
  /** Line height over font size. */
  lineHeight: number;
}

const MEASURE_PX = 100;

/** The text of `element` as its lines (at its <br> elements), words split at blanks. */
function textLines(element: HTMLElement): string[][] {
  const lines: string[] = [""];
  const walk = (node: Node) => {
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === Node.TEXT_NODE) lines[lines.length - 1] += child.nodeValue ?? "";
      else if (child.nodeName === "BR") lines.push("");
      else walk(child);
    }
  };
  walk(element);
  return lines.map((line) => line.split(/\s+/).filter((word) => word !== ""));
}

function canvasContext(): CanvasRenderingContext2D | null {
  try {
    return document.createElement("canvas").getContext("2d");
  } catch {
    return null;
  }
}

function measure(element: HTMLElement, size: number): MeasuredText | null {
  const context = canvasContext();
  if (!context) return null;
  const style = getComputedStyle(element);
  // The used line height, in px; a bare number where the engine gives the specified value.
  const lineHeight = /px$/.test(style.lineHeight) ? parseFloat(style.lineHeight) / size : parseFloat(style.lineHeight);
  if (!(size > 0) || !(lineHeight > 0)) return null;
  // Letter spacing is in em; the computed value is in px at the element's size.
  const spacing = ((parseFloat(style.letterSpacing) || 0) / size) * MEASURE_PX;
  context.font = `${style.fontStyle} ${style.fontWeight} ${MEASURE_PX}px ${style.fontFamily}`;
  const upper = style.textTransform === "uppercase";
  const widths = new Map<string, number>();
  const width = (text: string) => {
    let w = widths.get(text);
    if (w === undefined) widths.set(text, (w = context.measureText(text).width + spacing * [...text].length));
    return w;
  };
  const lines = textLines(element).map((words) => words.map((word) => width(upper ? word.toUpperCase() : word)));
  return { lines, space: width(" "), lineHeight };
}

function lineCount(text: MeasuredText, size: number, room: number): number {
  const scale = size / MEASURE_PX;
  let count = 0;
  for (const words of text.lines) {
    count += 1;
    let used = 0;
    for (const word of words) {
      const w = word * scale;
      if (used > 0 && used + text.space * scale + w > room) {
        count += 1;
        used = w;
      } else used += (used > 0 ? text.space * scale : 0) + w;
    }
  }
  return count;
}

/**
 * The largest size from `min` to `base` (to 0.05 px) at which the text of `element`, drawn at `size` px now,
 * wrapped at `room` px, is at most `available` px high; null when the page cannot measure text.
 */
export function wrapGuess(element: HTMLElement, size: number, room: number, available: number, base: number, min: number): number | null {
  if (!(room > 0) || !(available > 0)) return null;
  const text = measure(element, size);
  if (!text) return null;
  const fits = (size: number) => lineCount(text, size, room) * text.lineHeight * size <= available;
  if (fits(base)) return base;
  let low = min;
  let high = base;
  while (high - low > 0.05) {
    const middle = (low + high) / 2;
    if (fits(middle)) low = middle;
    else high = middle;
  }
  return low;
}
