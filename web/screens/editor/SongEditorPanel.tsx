// The editor tab: a searchable list of songs to correct on the left, the song form on the right.
import { useEffect, useRef } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import { Plus, X } from "lucide-react";
import { SearchBox } from "../../components/SearchBox";
import { EDITABLE_COLLECTIONS, SEARCH_DELAY_MS, SONG_CATEGORIES, useSongsStore, type Song } from "../../stores";
import { usePageLoader } from "../../components/usePageLoader";
import { formatNumberedTitle, isColetaneaCollection } from "./song-text";
import type { SongEditor } from "./useSongEditor";

export const EDITOR_ROW_ESTIMATE_PX = 60;
const OVERSCAN = 5;

const LYRICS_PLACEHOLDER = ["Cole a letra aqui...", "", "Separe estrofes com uma linha em branco.", "Cada bloco separado será uma cena na projeção."].join("\n");

export interface SongEditorPanelProps {
  editor: SongEditor;
}

export function SongEditorPanel({ editor }: SongEditorPanelProps) {
  return (
    <div className="flex min-h-0 flex-1">
      <EditorSongList editor={editor} />
      <div className="min-h-0 flex-1 overflow-y-auto p-6">
        <SongForm editor={editor} />
      </div>
    </div>
  );
}

function EditorSongList({ editor }: SongEditorPanelProps) {
  const { searchEditQuery, setSearchEditQuery, selectedEditCategory, setSelectedEditCategory, editingSongId, editingSongTitle } = editor;
  const results = useSongsStore((s) => s.editorSearchResults);
  const total = useSongsStore((s) => s.editorSearchTotalCount);
  const hasMore = useSongsStore((s) => s.editorSearchHasMore);
  const isLoadingMore = useSongsStore((s) => s.editorIsLoadingMore);
  const scrollRef = useRef<HTMLDivElement>(null);

  // Runs when the tab opens and 300 ms after the last change of text or chip.
  useEffect(() => {
    const timer = setTimeout(() => void useSongsStore.getState().searchEditorSongs(searchEditQuery, selectedEditCategory), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [searchEditQuery, selectedEditCategory]);

  const virtualizer = useVirtualizer({
    count: results.length + (hasMore ? 1 : 0),
    getScrollElement: () => scrollRef.current,
    estimateSize: () => EDITOR_ROW_ESTIMATE_PX,
    overscan: OVERSCAN,
  });
  const items = virtualizer.getVirtualItems();
  const lastRendered = items.length > 0 ? items[items.length - 1].index : -1;

  usePageLoader({
    hasMore,
    isLoadingMore,
    lastRendered,
    count: results.length,
    offset: () => useSongsStore.getState().editorSearchOffset,
    loadMore: () => useSongsStore.getState().loadMoreEditorSongs(),
  });

  return (
    <div className="flex w-[300px] shrink-0 flex-col border-r border-sidebar-accent bg-sidebar text-sidebar-foreground">
      <div className="space-y-2 p-3">
        <div className="flex items-center justify-between">
          <h2 className="text-sm font-bold">Editar Louvor</h2>
          <span data-testid="editor-count" className="rounded-full bg-sidebar-accent px-2 py-0.5 text-[10px] text-sidebar-foreground/50">
            {total} resultado(s)
          </span>
        </div>
        <SearchBox value={searchEditQuery} onChange={setSearchEditQuery} placeholder="Buscar para editar..." label="Buscar louvor para editar" />
        <div role="group" aria-label="Categorias" className="flex gap-1.5 overflow-x-auto pb-1">
          {SONG_CATEGORIES.map((category) => (
            <button
              key={category}
              type="button"
              aria-pressed={category === selectedEditCategory}
              onClick={() => setSelectedEditCategory(category)}
              className={`shrink-0 rounded-full px-3 py-1 text-xs font-semibold ${
                category === selectedEditCategory ? "bg-primary text-primary-foreground" : "bg-sidebar-accent text-sidebar-foreground/50 hover:text-sidebar-foreground"
              }`}
            >
              {category}
            </button>
          ))}
        </div>
      </div>
      <div ref={scrollRef} data-testid="editor-list" className="min-h-0 flex-1 overflow-y-auto px-2 pb-2">
        {results.length === 0 ? (
          <p className="py-6 text-center text-sm text-sidebar-foreground/50">Nenhum louvor encontrado</p>
        ) : (
          <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
            {items.map((item) => {
              const song = results[item.index];
              return (
                <div
                  key={song ? song.id : "loader"}
                  data-index={item.index}
                  ref={virtualizer.measureElement}
                  className="absolute left-0 top-0 w-full"
                  style={{ transform: `translateY(${item.start}px)` }}
                >
                  {song ? (
                    <EditorSongRow song={song} isEditing={song.id === editingSongId} onSelect={editor.selectSongForEditing} />
                  ) : (
                    <p className="py-3 text-center text-xs text-sidebar-foreground/50">Carregando...</p>
                  )}
                </div>
              );
            })}
          </div>
        )}
      </div>
      {editingSongTitle !== null && (
        <div className="border-t border-sidebar-accent p-3">
          <button
            type="button"
            onClick={editor.resetForm}
            className="flex w-full items-center justify-center gap-2 rounded-lg bg-primary px-3 py-2 text-sm font-semibold text-primary-foreground"
          >
            <Plus className="h-4 w-4" aria-hidden />
            Novo Louvor
          </button>
        </div>
      )}
    </div>
  );
}

function EditorSongRow({ song, isEditing, onSelect }: { song: Song; isEditing: boolean; onSelect: (song: Song) => void }) {
  const theme = song.themeName && song.themeName !== "-" ? song.themeName : null;
  return (
    <button
      type="button"
      aria-current={isEditing ? "true" : undefined}
      data-testid={`editor-song-${song.id}`}
      onClick={() => onSelect(song)}
      className={`my-0.5 w-full rounded-lg px-3 py-2 text-left text-sm ${isEditing ? "bg-primary/15" : "hover:bg-sidebar-accent"}`}
    >
      <div className="truncate font-medium">{formatNumberedTitle(song.number, song.title)}</div>
      <div className="truncate text-[11px] text-sidebar-foreground/50">{theme ? `${song.collection} · ${theme}` : song.collection}</div>
    </button>
  );
}

function SongForm({ editor }: SongEditorPanelProps) {
  const { editorTitle, setEditorTitle, editorContent, setEditorContent, editorCollection, setEditorCollection, editingSongTitle, editingThemeName } = editor;
  const editing = editingSongTitle !== null;
  const showCollections = !(editing && isColetaneaCollection(editorCollection));
  const canSave = editorTitle.trim() !== "" && editorContent.trim() !== "" && !editor.sizeError;

  return (
    <div data-testid="song-form" className="mx-auto flex h-full w-full max-w-[42rem] flex-col gap-5">
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0">
          <h2 className="text-xl font-bold">{editing ? "Editar Louvor" : "Adicionar Louvor"}</h2>
          <p className="truncate text-sm text-muted-foreground">{editing ? `Editando: ${editingSongTitle}` : "Adicione um novo louvor à sua biblioteca."}</p>
        </div>
        {/* Up here the actions stay on the screen whatever the lyrics field, the banner or a toast take below. */}
        <div className="flex shrink-0 items-center gap-3">
          {editing && (
            <button type="button" onClick={editor.resetForm} className="rounded-lg bg-secondary px-4 py-2 text-sm font-semibold text-secondary-foreground">
              Cancelar
            </button>
          )}
          <button
            type="button"
            disabled={!canSave}
            onClick={() => void editor.handleSave()}
            className="rounded-lg bg-primary px-4 py-2 text-sm font-semibold text-primary-foreground disabled:cursor-not-allowed disabled:opacity-50"
          >
            {editing ? "Salvar Alterações" : "Adicionar Louvor"}
          </button>
          {editing && (
            <button type="button" aria-label="Fechar editor" onClick={editor.resetForm} className="rounded-md p-1.5 hover:bg-muted">
              <X className="h-4 w-4" aria-hidden />
            </button>
          )}
        </div>
      </div>

      <div className="flex gap-4">
        <label className="flex min-w-0 flex-1 flex-col gap-1.5 text-sm font-semibold">
          Título
          <input
            type="text"
            value={editorTitle}
            onChange={(event) => setEditorTitle(event.target.value)}
            placeholder="Ex: 123 - O Sangue de Jesus Tem Poder"
            className="rounded-lg border border-border bg-input/40 px-3 py-2 font-normal uppercase outline-none focus:border-primary/60"
          />
          {editingThemeName && <span className="text-xs font-normal text-muted-foreground">{editingThemeName}</span>}
        </label>
        {showCollections && (
          <div className="flex flex-col gap-1.5 text-sm font-semibold">
            <span id="editor-collection-label">Coleção</span>
            <div role="group" aria-labelledby="editor-collection-label" className="flex gap-1.5">
              {EDITABLE_COLLECTIONS.map((collection) => (
                <button
                  key={collection}
                  type="button"
                  aria-pressed={collection === editorCollection}
                  onClick={() => setEditorCollection(collection)}
                  className={`rounded-lg px-3 py-2 text-sm ${collection === editorCollection ? "bg-primary text-primary-foreground" : "bg-muted text-muted-foreground hover:text-foreground"}`}
                >
                  {collection}
                </button>
              ))}
            </div>
          </div>
        )}
      </div>

      {/* The lyrics take the height the window leaves: 400 px and more on a large screen, less on a small one. */}
      <label className="flex min-h-[10rem] flex-1 flex-col gap-1.5 text-sm font-semibold">
        Letra do Louvor
        <textarea
          value={editorContent}
          onChange={(event) => setEditorContent(event.target.value)}
          placeholder={LYRICS_PLACEHOLDER}
          className="min-h-0 flex-1 resize-none rounded-lg border border-border bg-input/40 px-3 py-2 font-normal uppercase leading-relaxed outline-none focus:border-primary/60"
        />
      </label>
      {editor.sizeError && (
        <p role="alert" className="-mt-3 text-sm font-medium text-destructive">
          {editor.sizeError}. Divida o louvor em partes menores.
        </p>
      )}
      {editor.saveError !== null && (
        <p role="alert" className="-mt-3 text-sm font-medium text-destructive">
          Louvor não salvo: {editor.saveError}. O texto continua no formulário.
        </p>
      )}

    </div>
  );
}
