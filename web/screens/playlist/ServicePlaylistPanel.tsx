// The running order of the service: songs on the songs tab, single verses on the Bible tab.
import { useRef, useState, type DragEvent, type KeyboardEvent, type ReactNode } from "react";
import { BookOpen, ChevronDown, ChevronRight, ChevronUp, Download, GripVertical, ListMusic, Plus, Trash2, X } from "lucide-react";
import { useBibleSelectionStore, useSongsStore } from "../../stores";
import { IMPORT_ERROR, entryTitle, parseVerseReference, type PlaylistEntry } from "./playlist-rules";

export interface ServicePlaylistPanelProps {
  activeTab: "songs" | "bible";
  isCollapsed: boolean;
  onToggleCollapse: () => void;
  onSelectBibleVerse: (bookName: string, chapter: number, verse: number) => void;
}

export function ServicePlaylistPanel({ activeTab, isCollapsed, onToggleCollapse, onSelectBibleVerse }: ServicePlaylistPanelProps) {
  const isBible = activeTab === "bible";
  const playlist = useSongsStore((s) => s.playlist);
  const selectedSongId = useSongsStore((s) => s.selectedSong?.id ?? null);
  const biblePlaylist = useBibleSelectionStore((s) => s.biblePlaylist);
  const selectedBibleTitle = useBibleSelectionStore((s) => s.selectedBibleSong?.title ?? null);
  const activeBibleSlideIndex = useBibleSelectionStore((s) => s.activeBibleSlideIndex);
  const entries: PlaylistEntry[] = isBible ? biblePlaylist : playlist;

  const [draggedIndex, setDraggedIndex] = useState<number | null>(null);
  const [dragOverIndex, setDragOverIndex] = useState<number | null>(null);
  // The drag's end reads the positions of its own drag, whatever render it closes over.
  const drag = useRef<{ from: number | null; over: number | null }>({ from: null, over: null });
  const [setlistIdInput, setSetlistIdInput] = useState("");
  const [importing, setImporting] = useState(false);
  const [importError, setImportError] = useState("");
  const [notFoundTitles, setNotFoundTitles] = useState<string[]>([]);

  const move = (from: number, to: number) =>
    isBible ? useBibleSelectionStore.getState().moveSongInBiblePlaylist(from, to) : useSongsStore.getState().moveSongInPlaylist(from, to);
  const remove = (position: number) =>
    isBible ? useBibleSelectionStore.getState().removeFromBiblePlaylist(position) : useSongsStore.getState().removeFromPlaylist(position);

  const choose = (entry: PlaylistEntry) => {
    if (!isBible) {
      const songs = useSongsStore.getState();
      songs.setSelectedSong(entry as (typeof playlist)[number]);
      songs.setActiveSlideIndex(0);
      return;
    }
    const reference = parseVerseReference(entry.title);
    if (reference) {
      onSelectBibleVerse(reference.bookName, reference.chapter, reference.verse);
      return;
    }
    const bible = useBibleSelectionStore.getState();
    bible.setSelectedBibleSong(entry);
    bible.setActiveBibleSlideIndex(0);
  };

  // A Bible entry is one verse; it is the chosen one while its chapter is live on that verse.
  const isChosen = (entry: PlaylistEntry) =>
    isBible
      ? selectedBibleTitle !== null && entry.title === `${selectedBibleTitle}:${activeBibleSlideIndex + 1}`
      : "id" in entry && entry.id === selectedSongId;

  const runImport = async () => {
    const id = setlistIdInput.trim();
    if (id === "" || importing) return;
    setImporting(true);
    setImportError("");
    setNotFoundTitles([]);
    try {
      const result = await useSongsStore.getState().importSetlist(id);
      if (result.notFoundTitles.length > 0) setNotFoundTitles(result.notFoundTitles);
      setSetlistIdInput("");
    } catch {
      setImportError(IMPORT_ERROR);
    } finally {
      setImporting(false);
    }
  };

  const onHeaderKey = (event: KeyboardEvent) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      onToggleCollapse();
    }
  };

  const endDrag = () => {
    const { from, over } = drag.current;
    if (from !== null && over !== null && from !== over) move(from, over);
    drag.current = { from: null, over: null };
    setDraggedIndex(null);
    setDragOverIndex(null);
  };

  return (
    <section className={`flex min-h-0 flex-col border-t border-sidebar-accent ${isCollapsed ? "" : "max-h-[45%]"}`}>
      <div
        role="button"
        tabIndex={0}
        title={isCollapsed ? "Expandir" : "Recolher"}
        aria-expanded={!isCollapsed}
        onClick={onToggleCollapse}
        onKeyDown={onHeaderKey}
        className="flex cursor-pointer select-none items-center gap-2 px-3 py-2 text-sm font-semibold hover:bg-sidebar-accent/50"
      >
        {isBible ? <BookOpen className="h-4 w-4" aria-hidden /> : <ListMusic className="h-4 w-4" aria-hidden />}
        <span className="flex-1">{isBible ? "Textos Bíblicos" : "Louvores do Culto"}</span>
        <span data-testid="playlist-count" className="rounded-full bg-sidebar-accent px-2 text-[10px] text-sidebar-foreground/50">
          {entries.length}
        </span>
        {isCollapsed ? <ChevronRight className="h-4 w-4" aria-hidden /> : <ChevronDown className="h-4 w-4" aria-hidden />}
      </div>

      {!isCollapsed && (
        <div className="min-h-0 flex-1 space-y-2 overflow-y-auto px-2 pb-2">
          {notFoundTitles.length > 0 && (
            <div className="rounded-lg border border-warning/40 bg-warning/10 p-2 text-xs text-warning">
              <div className="mb-1 flex items-center justify-between">
                <span className="font-semibold">Louvores não encontrados:</span>
                <button type="button" aria-label="Fechar aviso" onClick={() => setNotFoundTitles([])} className="rounded p-0.5 hover:bg-warning/20">
                  <X className="h-3.5 w-3.5" aria-hidden />
                </button>
              </div>
              <ul className="list-disc space-y-0.5 pl-4">
                {notFoundTitles.map((title, i) => (
                  <li key={i} className="truncate">
                    {title}
                  </li>
                ))}
              </ul>
            </div>
          )}

          {entries.length === 0 ? (
            isBible ? (
              <p className="px-2 py-3 text-center text-xs text-sidebar-foreground/50">
                Duplo-clique ou clique no <Plus className="inline h-3 w-3" aria-hidden /> para adicionar versículos.
              </p>
            ) : (
              <div className="space-y-2 p-2">
                <h3 className="text-xs font-bold">Importar Lista</h3>
                <p className="text-[11px] text-sidebar-foreground/50">Informe o ID da lista ou selecione os louvores acima</p>
                <div className="flex gap-2">
                  <input
                    type="text"
                    value={setlistIdInput}
                    placeholder="ID da lista"
                    onChange={(event) => {
                      setSetlistIdInput(event.target.value);
                      setImportError("");
                    }}
                    onKeyDown={(event) => {
                      if (event.key === "Enter") void runImport();
                    }}
                    className="min-w-0 flex-1 rounded-lg border border-sidebar-accent bg-sidebar-accent/60 px-2 py-1.5 text-sm outline-none focus:border-primary/60"
                  />
                  <button
                    type="button"
                    aria-busy={importing}
                    disabled={setlistIdInput.trim() === "" || importing}
                    onClick={() => void runImport()}
                    className="flex items-center gap-1.5 rounded-lg bg-primary px-3 py-1.5 text-xs font-semibold text-primary-foreground disabled:opacity-50"
                  >
                    <Download className="h-3.5 w-3.5" aria-hidden />
                    {importing ? "Importando..." : "Importar"}
                  </button>
                </div>
                {importError !== "" && (
                  <p role="alert" className="text-xs text-destructive">
                    {importError}
                  </p>
                )}
              </div>
            )
          ) : (
            <ol className="space-y-0.5">
              {entries.map((entry, i) => {
                const title = entryTitle(entry);
                const chosen = isChosen(entry);
                return (
                  <li
                    // The same song may come twice from a setlist, so positions are the keys.
                    key={i}
                    tabIndex={0}
                    aria-roledescription="item reordenável"
                    aria-current={chosen ? "true" : undefined}
                    draggable
                    data-testid={`playlist-row-${i}`}
                    onClick={() => choose(entry)}
                    onKeyDown={(event) => {
                      if (event.target !== event.currentTarget) return;
                      if (event.key === "Enter" || event.key === " ") {
                        event.preventDefault();
                        choose(entry);
                      }
                    }}
                    onDragStart={(event: DragEvent) => {
                      drag.current = { from: i, over: null };
                      setDraggedIndex(i);
                      event.dataTransfer?.setData("text/plain", String(i));
                      if (event.dataTransfer) event.dataTransfer.effectAllowed = "move";
                    }}
                    onDragOver={(event: DragEvent) => {
                      event.preventDefault();
                      if (event.dataTransfer) event.dataTransfer.dropEffect = "move";
                      drag.current.over = i;
                      setDragOverIndex(i);
                    }}
                    onDrop={(event) => event.preventDefault()}
                    onDragEnd={endDrag}
                    className={`group flex cursor-pointer items-center gap-2 rounded-lg border px-2 py-1.5 text-sm outline-none transition-transform ${
                      chosen ? "border-primary/40 bg-primary/15" : "border-transparent hover:bg-sidebar-accent focus-visible:bg-sidebar-accent"
                    } ${draggedIndex === i ? "scale-95 opacity-50" : ""} ${dragOverIndex === i && draggedIndex !== i ? "scale-[1.02] border-accent" : ""}`}
                  >
                    <GripVertical className="h-3.5 w-3.5 shrink-0 opacity-40" aria-hidden />
                    <span className="w-5 shrink-0 text-right font-mono text-[11px] opacity-50">{i + 1}.</span>
                    <span className="min-w-0 flex-1 truncate">{title}</span>
                    <span className="flex shrink-0 gap-0.5 opacity-0 group-hover:opacity-100 group-focus-within:opacity-100">
                      <RowButton label={`Mover ${title} para cima`} disabled={i === 0} onPress={() => move(i, i - 1)}>
                        <ChevronUp className="h-3.5 w-3.5" aria-hidden />
                      </RowButton>
                      <RowButton label={`Mover ${title} para baixo`} disabled={i === entries.length - 1} onPress={() => move(i, i + 1)}>
                        <ChevronDown className="h-3.5 w-3.5" aria-hidden />
                      </RowButton>
                      <RowButton label={`Remover ${title} do culto`} onPress={() => remove(i)}>
                        <Trash2 className="h-3.5 w-3.5" aria-hidden />
                      </RowButton>
                    </span>
                  </li>
                );
              })}
            </ol>
          )}
        </div>
      )}
    </section>
  );
}

function RowButton({ label, disabled = false, onPress, children }: { label: string; disabled?: boolean; onPress: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      disabled={disabled}
      onClick={(event) => {
        event.stopPropagation();
        onPress();
      }}
      // Its own keys stay off the row; the console's (F5, Esc, F10) go on to it.
      onKeyDown={(event) => {
        if (event.key === "Enter" || event.key === " ") event.stopPropagation();
      }}
      className="rounded p-1 hover:bg-primary/20 disabled:invisible"
    >
      {children}
    </button>
  );
}
