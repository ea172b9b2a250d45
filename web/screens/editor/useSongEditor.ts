// The editor's state, held once by the console so a half-typed song survives other tabs.
// It also drives the console-wide success message and the duplicate-title dialog.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { trackEvent } from "../../bridge";
import { EDITABLE_COLLECTIONS, useSongsStore, type Song } from "../../stores";
import { MAX_SONG_TEXT_BYTES, songTextBytes, songTooLongText } from "../../stores/song-limit";
import { formatNumberedTitle, normalizeLyrics, parseNumberedTitle } from "./song-text";

export const SUCCESS_MESSAGE_MS = 3000;

type SaveResult = { duplicate?: boolean; existingTitle?: string; success?: boolean; error?: string };

function outcome(result: SaveResult): "duplicate" | "failure" | "success" {
  if (result.duplicate) return "duplicate";
  if (result.success === false) return "failure";
  return "success";
}

export function useSongEditor() {
  const [editorTitle, setEditorTitle] = useState("");
  const [editorNumber, setEditorNumber] = useState<number | null>(null);
  const [editorContent, setEditorContent] = useState("");
  const [editorCollection, setEditorCollection] = useState<string>(EDITABLE_COLLECTIONS[0]);
  const [editingSongId, setEditingSongId] = useState<number | null>(null);
  const [editingSongTitle, setEditingSongTitle] = useState<string | null>(null);
  const [editingThemeName, setEditingThemeName] = useState<string | null>(null);
  const [searchEditQuery, setSearchEditQuery] = useState("");
  const [selectedEditCategory, setSelectedEditCategory] = useState("Todas");
  const [showDuplicateModal, setShowDuplicateModal] = useState(false);
  const [duplicateTitle, setDuplicateTitle] = useState("");
  const [showSuccessToast, setShowSuccessToast] = useState(false);
  const [successMessage, setSuccessMessage] = useState("");
  // Why the library refused the last save; the form keeps the text.
  const [saveError, setSaveError] = useState<string | null>(null);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // A second press while a save is answered would store the song twice.
  const saving = useRef(false);
  // A close or another song chosen while a save is answered waits for the answer: the answer lands on the
  // song it was for, and a refused song stays in the form. The last choice counts.
  const afterSave = useRef<{ kind: "close" } | { kind: "select"; song: Song } | null>(null);

  useEffect(
    () => () => {
      if (hideTimer.current) clearTimeout(hideTimer.current);
    },
    [],
  );

  const showSuccess = useCallback((message: string, duration = SUCCESS_MESSAGE_MS) => {
    setSuccessMessage(message);
    setShowSuccessToast(true);
    if (hideTimer.current) clearTimeout(hideTimer.current);
    hideTimer.current = setTimeout(() => {
      hideTimer.current = null;
      setShowSuccessToast(false);
    }, duration);
  }, []);

  const clearForm = useCallback(() => {
    setSaveError(null);
    setEditingSongId(null);
    setEditingSongTitle(null);
    setEditingThemeName(null);
    setEditorTitle("");
    setEditorContent("");
    setEditorNumber(null);
    setEditorCollection(EDITABLE_COLLECTIONS[0]);
  }, []);

  const resetForm = useCallback(() => {
    if (saving.current) afterSave.current = { kind: "close" };
    else clearForm();
  }, [clearForm]);

  const loadSong = useCallback((song: Song) => {
    setSaveError(null);
    setEditingSongId(song.id ?? null);
    setEditingSongTitle(song.title);
    setEditorTitle(formatNumberedTitle(song.number, song.title));
    setEditorNumber(song.number ?? null);
    setEditorContent(song.content);
    setEditorCollection(song.collection);
    setEditingThemeName(song.themeName && song.themeName !== "-" ? song.themeName : null);
  }, []);

  const selectSongForEditing = useCallback(
    (song: Song) => {
      if (saving.current) afterSave.current = { kind: "select", song };
      else loadSong(song);
    },
    [loadSong],
  );

  // The song as it would be saved, measured as the library measures it: too long, it is never sent.
  // Typing while a save is answered keeps the form: a close or a choice made before it is dropped.
  const typeTitle = useCallback((text: string) => {
    afterSave.current = null;
    setEditorTitle(text);
  }, []);
  const typeContent = useCallback((text: string) => {
    afterSave.current = null;
    setEditorContent(text);
  }, []);

  const sizeError = useMemo(() => {
    const bytes = songTextBytes(parseNumberedTitle(editorTitle).title.toUpperCase(), normalizeLyrics(editorContent).toUpperCase());
    return bytes > MAX_SONG_TEXT_BYTES ? songTooLongText(bytes) : null;
  }, [editorTitle, editorContent]);

  const handleSave = async () => {
    if (editorTitle.trim() === "" || editorContent.trim() === "" || sizeError) return;
    if (saving.current) return;
    saving.current = true;
    setSaveError(null);
    let saved = false;
    try {
      saved = await save();
    } finally {
      saving.current = false;
      const next = afterSave.current;
      afterSave.current = null;
      if (saved && next?.kind === "close") clearForm();
      if (saved && next?.kind === "select") loadSong(next.song);
    }
  };

  /** Whether the song was stored. */
  const save = async (): Promise<boolean> => {
    const parsed = parseNumberedTitle(editorTitle);
    const number = parsed.number ?? editorNumber;
    const title = parsed.title.toUpperCase();
    const content = normalizeLyrics(editorContent).toUpperCase();
    const collection = editorCollection;
    const [sentTitle, sentContent] = [editorTitle, editorContent];
    const store = useSongsStore.getState();

    if (editingSongId !== null) {
      const result = await store.updateSong(editingSongId, { title, content, collection }, number);
      switch (outcome(result)) {
        case "success":
          setEditingSongTitle(title);
          showSuccess(`"${title}" atualizado com sucesso!`);
          trackEvent("song_edited", { title, collection });
          return true;
        case "duplicate":
          setDuplicateTitle(title);
          setShowDuplicateModal(true);
          return false;
        // the store has logged and reported it; the form keeps the text and says why
        case "failure":
          setSaveError(result.error ?? "");
          return false;
      }
    }

    const result: SaveResult = await store.addSongToCollection(title, content, collection, number);
    switch (outcome(result)) {
      case "success":
        // What was typed after the press stays.
        setEditorTitle((now) => (now === sentTitle ? "" : now));
        setEditorContent((now) => (now === sentContent ? "" : now));
        setEditorNumber(null);
        showSuccess(`"${title}" adicionado com sucesso!`);
        trackEvent("song_created", { title, collection });
        return true;
      case "duplicate":
        setDuplicateTitle(result.existingTitle || title);
        setShowDuplicateModal(true);
        return false;
      case "failure":
        setSaveError(result.error ?? "");
        return false;
    }
  };

  return {
    sizeError,
    editorTitle,
    setEditorTitle: typeTitle,
    editorNumber,
    editorContent,
    setEditorContent: typeContent,
    editorCollection,
    setEditorCollection,
    editingSongId,
    setEditingSongId,
    editingSongTitle,
    setEditingSongTitle,
    editingThemeName,
    searchEditQuery,
    setSearchEditQuery,
    selectedEditCategory,
    setSelectedEditCategory,
    showDuplicateModal,
    setShowDuplicateModal,
    duplicateTitle,
    showSuccessToast,
    successMessage,
    saveError,
    resetForm,
    handleSave,
    selectSongForEditing,
    showSuccess,
  };
}

export type SongEditor = ReturnType<typeof useSongEditor>;
