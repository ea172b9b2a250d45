// Title and lyrics rules of the song editor.

export interface NumberedTitle {
  number: number | null;
  title: string;
}

// Digits at the very start, blanks, a hyphen, blanks, then the title.
const NUMBERED_TITLE = /^(\d+)\s+-\s+([\s\S]+)$/;

export function parseNumberedTitle(text: string): NumberedTitle {
  const match = NUMBERED_TITLE.exec(text);
  if (match) {
    const title = match[2].trim();
    if (title !== "") return { number: Number.parseInt(match[1], 10), title };
  }
  return { number: null, title: text.trim() };
}

export function formatNumberedTitle(number: number | null | undefined, title: string): string {
  return number !== null && number !== undefined ? `${number} - ${title}` : title;
}

/** Every line trimmed (a CR of CR LF goes with it); empty lines are kept as they are. */
export function normalizeLyrics(text: string): string {
  return text
    .split("\n")
    .map((line) => line.trim())
    .join("\n")
    .trim();
}

export function isColetaneaCollection(name: string): boolean {
  return name.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase().includes("coletanea");
}
