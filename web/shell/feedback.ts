// State and actions of the support dialog: the name is remembered, the message is not.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../bridge";
import { useSettingsStore } from "../stores";
import { checkConnectivity } from "../services/connectivity";

export const FEEDBACK_FAILED = "Erro ao enviar feedback";
export const FEEDBACK_CLOSE_MS = 2000;

export interface Feedback {
  isOpen: boolean;
  isOnline: boolean;
  isSending: boolean;
  error: string | null;
  success: boolean;
  name: string;
  message: string;
  setName: (name: string) => void;
  setMessage: (message: string) => void;
  open: () => void;
  close: () => void;
  send: () => Promise<void>;
}

export function useFeedback(): Feedback {
  const [isOpen, setIsOpen] = useState(false);
  const [isOnline, setIsOnline] = useState(true);
  const [isSending, setIsSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState(false);
  const [name, setName] = useState("");
  const [message, setMessage] = useState("");
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // A timer left by an earlier send must not close a dialog opened since.
  const cancelTimer = () => {
    if (closeTimer.current) clearTimeout(closeTimer.current);
    closeTimer.current = null;
  };

  useEffect(() => cancelTimer, []);

  useEffect(() => {
    if (!isOpen) return;
    let active = true;
    const online = () => void checkConnectivity().then((answer) => active && setIsOnline(answer));
    const offline = () => setIsOnline(false);
    window.addEventListener("online", online);
    window.addEventListener("offline", offline);
    return () => {
      active = false;
      window.removeEventListener("online", online);
      window.removeEventListener("offline", offline);
    };
  }, [isOpen]);

  const open = useCallback(() => {
    cancelTimer();
    setName(useSettingsStore.getState().feedbackUserName);
    setMessage("");
    setError(null);
    setSuccess(false);
    setIsOnline(true);
    setIsOpen(true);
    void checkConnectivity().then(setIsOnline);
  }, []);

  const close = useCallback(() => {
    cancelTimer();
    setIsOpen(false);
    setError(null);
    setSuccess(false);
    setMessage("");
  }, []);

  const send = useCallback(async () => {
    const trimmedName = name.trim();
    const trimmedMessage = message.trim();
    if (!trimmedName || !trimmedMessage) return;
    setIsSending(true);
    setError(null);
    try {
      await invoke("save_setting", { key: "feedback_user_name", value: trimmedName });
      useSettingsStore.setState({ feedbackUserName: trimmedName });
      await invoke("send_feedback", { name: trimmedName, message: trimmedMessage });
      setSuccess(true);
      cancelTimer();
      closeTimer.current = setTimeout(() => {
        closeTimer.current = null;
        setIsOpen(false);
        setSuccess(false);
        setMessage("");
      }, FEEDBACK_CLOSE_MS);
    } catch (failure) {
      setError(typeof failure === "string" ? failure : FEEDBACK_FAILED);
    } finally {
      setIsSending(false);
    }
  }, [name, message]);

  return { isOpen, isOnline, isSending, error, success, name, message, setName, setMessage, open, close, send };
}
