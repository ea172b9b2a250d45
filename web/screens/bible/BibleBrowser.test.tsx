import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { resetStores } from "../../test/reset-stores";
import { BOOK_NAMES, fixtureBible } from "../../test/bible-fixture";
import { deferred } from "../../test/fake-native";
import { getItemSlides, getSlideTitle } from "../../slides";
import { useBibleSelectionStore } from "../../stores";
import { BibleBrowser } from "./BibleBrowser";
import { buildChapterItem, filterBooks, filterChapters, filterVerses, selectBibleVerse, useBibleData } from "./bible-data";
import type { BibleBook } from "./modules";

// Rendering suites: on a loaded machine the first render alone can pass the default 5 s.
vi.setConfig({ testTimeout: 20_000 });

const loads: string[] = [];
let loader: (version: string) => Promise<BibleBook[]> = async (version) => fixtureBible(version);
vi.mock("./modules", () => ({
  loadBibleModule: (version: string) => {
    loads.push(version);
    return loader(version);
  },
}));

function Harness() {
  const bible = useBibleData();
  return <BibleBrowser bible={bible} />;
}

const tick = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
// Role queries over a hundred buttons are slow in jsdom; these look elements up directly.
const location = () => screen.getByTestId("bible-location").textContent;
const button = (text: string) => screen.getByText(text, { selector: "button" });
const labelled = (label: string) => screen.getByLabelText(label);
const pressed = (label: string) => (BIBLE_CHIPS.includes(label) ? button(label) : labelled(label)).getAttribute("aria-pressed");
const selection = () => useBibleSelectionStore.getState();
const bookButtons = () => [...screen.getByTestId("bible-books").querySelectorAll("button")];
const bookNames = () => bookButtons().map((b) => b.firstChild?.textContent);
const bookButton = (name: string) => bookButtons().find((b) => b.firstChild?.textContent === name)!;
const verseNumbers = () => [...screen.getByTestId("bible-verses").querySelectorAll("button[aria-label^='Versículo']")].map((b) => Number(b.textContent));
const chapterButton = (n: number) => [...screen.getByTestId("bible-chapters").querySelectorAll("button")].find((b) => b.textContent === String(n))!;
const BIBLE_CHIPS = ["ARC", "ACF", "ARA"];

async function open(book: string, chapter?: number) {
  fireEvent.click(bookButton(book));
  if (chapter !== undefined) fireEvent.click(chapterButton(chapter));
  await tick();
}

async function chooseVersion(version: string) {
  fireEvent.click(button(version));
  await tick();
}

beforeEach(() => {
  vi.useFakeTimers();
  resetStores();
  loads.length = 0;
  loader = async (version) => fixtureBible(version);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("filters", () => {
  const acf = fixtureBible("ACF");
  it.each([
    ["sal", ["Salmos", "1 Tessalonicenses", "2 Tessalonicenses"]],
    // Accents fold away on both sides, as in the song search, so Jó joins the books named João.
    ["jo", ["Josué", "Jó", "Joel", "Jonas", "João", "1 João", "2 João", "3 João"]],
    ["1", ["1 Samuel", "1 Reis", "1 Crônicas", "1 Coríntios", "1 Tessalonicenses", "1 Timóteo", "1 Pedro", "1 João"]],
    ["genesis", ["Gênesis"]],
    ["GÊNESIS", ["Gênesis"]],
    ["joao", ["João", "1 João", "2 João", "3 João"]],
    ["1 joao", ["1 João"]],
    ["exodo", ["Êxodo"]],
    ["canticos", ["Cânticos"]],
    ["lamentacoes  de", ["Lamentações de Jeremias"]],
    ["sl", ["Salmos"]],
    ["SAL", ["Salmos", "1 Tessalonicenses", "2 Tessalonicenses"]],
    [" sal ", ["Salmos", "1 Tessalonicenses", "2 Tessalonicenses"]],
    ["1jo", ["1 João"]],
    ["xyz", []],
  ])("book query %j", (query, names) => {
    expect(filterBooks(acf, query).map((b) => b.name)).toEqual(names);
  });

  it("ARC's capitalised and accented abbreviations match too", () => {
    const arc = fixtureBible("ARC");
    expect(filterBooks(arc, "ex").map((b) => b.abbrev)).toContain("Êx");
    expect(filterBooks(arc, "1tn").map((b) => b.name)).toEqual(["1 Timóteo"]);
  });

  it("a blank book query, or one of punctuation only, keeps all 66", () => {
    expect(filterBooks(acf, "   ")).toHaveLength(66);
    expect(filterBooks(acf, " - ")).toHaveLength(66);
  });

  it("chapter and verse numbers match by their decimal form, the query trimmed", () => {
    expect(filterChapters(40, " 1 ")).toEqual([1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 31]);
    const genesis = acf[0];
    expect(filterVerses(genesis, 2, "2").map((v) => v.number)).toEqual([2, 12, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 32]);
    expect(filterVerses(genesis, null, "")).toEqual([]);
    expect(filterVerses(null, 1, "")).toEqual([]);
  });
});

describe("chapter item", () => {
  it("holds one block per verse, which the slide engine turns into one slide titled by its reference", () => {
    const item = buildChapterItem("João", 3, ["Um", "Dois", "Três"]);
    expect(item).toEqual({
      title: "João 3",
      content: "[João 3:1]\n1. Um\n\n[João 3:2]\n2. Dois\n\n[João 3:3]\n3. Três",
      collection: "Bíblia",
    });
    const slides = getItemSlides(item, "default");
    expect(slides).toHaveLength(3);
    expect(slides[1]).toContain("Dois");
    expect(slides[1]).not.toContain("Três");
    expect(getSlideTitle(item, 2)).toBe("João 3:3");
  });

  it("a playlist verse puts its whole chapter live on that verse, whatever version it was added under", () => {
    const ara = fixtureBible("ARA");
    expect(selectBibleVerse(ara, "1 João", 4, 8)).toBe(true);
    const live = selection().selectedBibleSong!;
    expect(live.title).toBe("1 João 4");
    expect(live.collection).toBe("Bíblia");
    const blocks = live.content.split("\n\n");
    expect(blocks).toHaveLength(21);
    expect(blocks[0]).toBe("[1 João 4:1]\n1. Texto de 1 João 4:1 na ARA");
    expect(blocks[7]).toBe("[1 João 4:8]\n8. Texto de 1 João 4:8 na ARA");
    expect(selection().activeBibleSlideIndex).toBe(7);
    const before = selection().selectedBibleSong;
    expect(selectBibleVerse(ara, "Enoque", 1, 1)).toBe(false);
    expect(selectBibleVerse(ara, "João", 4, 1)).toBe(false);
    expect(selection().selectedBibleSong).toBe(before);
  });

  it("is empty for a chapter the data does not have", () => {
    expect(buildChapterItem("Livro", 9, undefined).content).toBe("");
  });
});

describe("BibleBrowser", () => {
  it("opens on the book list of ARC with every book and its chapter count", async () => {
    render(<Harness />);
    expect(screen.getByRole("status").textContent).toBe("Carregando Bíblia (ARC)...");
    await tick();
    expect(location()).toBe("Selecione o Livro");
    expect(pressed("ARC")).toBe("true");
    expect(pressed("ACF")).toBe("false");
    expect(bookNames()).toEqual(BOOK_NAMES);
    expect(bookButton("Salmos").textContent).toBe("Salmos3 cap.");
    expect(loads).toEqual(["ARC"]);
  });

  it("keeps book, chapter and the active verse through every switch, ARC's own abbreviations included", async () => {
    render(<Harness />);
    await tick();
    await open("João", 3);
    fireEvent.click(labelled("Versículo 16"));
    await tick(300);
    // Every pair of versions, both ways.
    for (const version of ["ACF", "ARA", "ARC", "ARA", "ACF", "ARC"]) {
      await chooseVersion(version);
      expect(pressed(version)).toBe("true");
      expect(location()).toBe("João 3");
      expect(verseNumbers()).toHaveLength(36);
      expect(selection().selectedBibleSong?.content).toContain(`[João 3:16]\n16. Texto de João 3:16 na ${version}`);
      expect(selection().activeBibleSlideIndex).toBe(15);
      expect(labelled("Versículo 16").getAttribute("aria-pressed")).toBe("true");
    }
    // A book open without a chapter stays open too; the book list marks the book in any version.
    fireEvent.click(labelled("Voltar para livros"));
    await open("Gênesis");
    await chooseVersion("ACF");
    expect(location()).toBe("Gênesis");
    expect(screen.getByTestId("bible-chapters")).toBeTruthy();
    fireEvent.click(labelled("Voltar para livros"));
    await chooseVersion("ARC");
    expect(bookButton("Gênesis").getAttribute("aria-current")).toBe("true");
  });

  it("the live chapter follows a version switch that keeps it, its active verse kept within the new count", async () => {
    render(<Harness />);
    await tick();
    await chooseVersion("ACF");
    await open("Mateus", 2);
    expect(verseNumbers()).toHaveLength(23);
    act(() => selection().setActiveBibleSlideIndex(22));
    await chooseVersion("ARA");
    expect(location()).toBe("Mateus 2");
    expect(verseNumbers()).toHaveLength(22);
    expect(selection().selectedBibleSong?.content).toContain("[Mateus 2:22]\n22. Texto de Mateus 2:22 na ARA");
    expect(selection().selectedBibleSong?.content).not.toContain("ACF");
    expect(selection().activeBibleSlideIndex).toBe(21);
  });

  it("a chapter the other version lacks keeps the book and shows its chapters", async () => {
    loader = async (version) => {
      const books = fixtureBible(version);
      if (version === "ACF") books[18] = { ...books[18], chapters: books[18].chapters.slice(0, 2) };
      return books;
    };
    render(<Harness />);
    await tick();
    await open("Salmos", 3);
    await chooseVersion("ACF");
    expect(location()).toBe("Salmos");
    expect(screen.getByTestId("bible-chapters")).toBeTruthy();
  });

  it("applies the version chosen last even when an earlier load answers after it", async () => {
    const pending = new Map<string, ReturnType<typeof deferred<BibleBook[]>>>();
    loader = (version) => {
      const d = deferred<BibleBook[]>();
      pending.set(version, d);
      return d.promise;
    };
    render(<Harness />);
    pending.get("ARC")!.resolve(fixtureBible("ARC"));
    await tick();
    await chooseVersion("ACF");
    await chooseVersion("ARA");
    pending.get("ARA")!.resolve(fixtureBible("ARA"));
    await tick();
    pending.get("ACF")!.resolve(fixtureBible("ACF"));
    await tick();
    expect(pressed("ARA")).toBe("true");
    await open("Mateus", 2);
    expect(verseNumbers()).toHaveLength(22);
  });

  it("a module that cannot be loaded ends the loading state with an empty list", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    loader = async () => {
      throw new Error("chunk failed");
    };
    render(<Harness />);
    await tick();
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByText("Nenhum livro encontrado.")).toBeTruthy();
  });

  it("choosing a chapter puts the whole chapter live with verse 1 active and empties the searches", async () => {
    render(<Harness />);
    await tick();
    await open("João");
    fireEvent.change(labelled("Buscar capítulo em João"), { target: { value: "3" } });
    fireEvent.click(chapterButton(3));
    const live = selection().selectedBibleSong!;
    expect(live.title).toBe("João 3");
    const blocks = live.content.split("\n\n");
    expect(blocks).toHaveLength(36);
    expect(blocks[0]).toBe("[João 3:1]\n1. Texto de João 3:1 na ARC");
    expect(blocks[35]).toBe("[João 3:36]\n36. Texto de João 3:36 na ARC");
    expect(selection().activeBibleSlideIndex).toBe(0);
    expect(pressed("Versículo 1")).toBe("true");
    expect((labelled("Buscar versículo") as HTMLInputElement).value).toBe("");
  });

  it("a verse click replaces another live item with the browsed chapter, then only moves the active verse", async () => {
    render(<Harness />);
    await tick();
    await open("João", 3);
    const other = buildChapterItem("Salmos", 1, ["A"]);
    act(() => selection().setSelectedBibleSong(other));
    expect(pressed("Versículo 1")).toBe("false");

    fireEvent.change(labelled("Buscar versículo"), { target: { value: "3" } });
    fireEvent.click(labelled("Versículo 3"));
    await tick(250);
    expect(selection().selectedBibleSong?.title).toBe("João 3");
    expect(selection().activeBibleSlideIndex).toBe(2);
    expect((labelled("Buscar versículo") as HTMLInputElement).value).toBe("");
    expect(verseNumbers()).toHaveLength(36);

    const live = selection().selectedBibleSong;
    fireEvent.click(labelled("Versículo 5"));
    await tick(250);
    expect(selection().selectedBibleSong).toBe(live);
    expect(selection().activeBibleSlideIndex).toBe(4);
    expect(pressed("Versículo 5")).toBe("true");
    expect(pressed("Versículo 3")).toBe("false");
  });

  it("a double click queues the single verse, as often as asked, without changing the live item", async () => {
    render(<Harness />);
    await tick();
    await open("João", 3);
    const live = selection().selectedBibleSong;
    const verse = labelled("Versículo 16");
    fireEvent.click(verse);
    fireEvent.click(verse);
    await tick(250);
    fireEvent.click(verse);
    fireEvent.click(verse);
    await tick(250);
    const item = { title: "João 3:16", content: "[João 3:16]\n16. Texto de João 3:16 na ARC", collection: "Bíblia" };
    expect(selection().biblePlaylist).toEqual([item, item]);
    expect(selection().selectedBibleSong).toBe(live);
    expect(selection().activeBibleSlideIndex).toBe(0);
  });

  it("the back button goes from a chapter straight to the book list, marking the book last chosen", async () => {
    render(<Harness />);
    await tick();
    fireEvent.change(labelled("Buscar livro"), { target: { value: "ro" } });
    await open("Romanos", 2);
    fireEvent.click(labelled("Voltar para livros"));
    expect(location()).toBe("Selecione o Livro");
    expect(screen.queryByLabelText("Voltar para livros")).toBeNull();
    expect(bookNames()).toHaveLength(66);
    expect(bookButton("Romanos").getAttribute("aria-current")).toBe("true");
  });

  it("says so when no chapter or verse matches", async () => {
    render(<Harness />);
    await tick();
    await open("Rute");
    fireEvent.change(labelled("Buscar capítulo em Rute"), { target: { value: "9" } });
    expect(screen.getByText("Nenhum capítulo encontrado.")).toBeTruthy();
    fireEvent.change(labelled("Buscar capítulo em Rute"), { target: { value: "" } });
    fireEvent.click(chapterButton(1));
    fireEvent.change(labelled("Buscar versículo"), { target: { value: "7" } });
    expect(screen.getByText("Nenhum versículo encontrado.")).toBeTruthy();
  });
});
