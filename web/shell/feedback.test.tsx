import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { installFakeNative, flush, deferred, type FakeNative } from "../test/fake-native";
import { resetStores } from "../test/reset-stores";
import { useSettingsStore } from "../stores";
import { useFeedback, FEEDBACK_CLOSE_MS } from "./feedback";
import { FeedbackDialog } from "./FeedbackDialog";

let native: FakeNative;
let online: boolean;
beforeEach(() => {
  resetStores();
  native = installFakeNative();
  online = true;
  native.on("check_connectivity", () => online);
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__TESSIVO__;
});

function Harness() {
  const feedback = useFeedback();
  return (
    <>
      <button type="button" onClick={feedback.open}>
        Suporte
      </button>
      <FeedbackDialog {...feedback} />
    </>
  );
}

async function openDialog() {
  render(<Harness />);
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name: "Suporte" }));
    await flush();
  });
}

const nameField = () => screen.getByLabelText("Nome") as HTMLInputElement;
const messageField = () => screen.getByLabelText("Feedback ou suporte") as HTMLTextAreaElement;
const sendButton = () => screen.getByRole("button", { name: "Enviar" }) as HTMLButtonElement;

function type(name: string, message: string) {
  fireEvent.change(nameField(), { target: { value: name } });
  fireEvent.change(messageField(), { target: { value: message } });
}

// Lets the page's promises run, under fake timers too.
const settle = () => (vi.isFakeTimers() ? vi.advanceTimersByTimeAsync(0) : flush());

async function pressSend() {
  await act(async () => {
    fireEvent.click(sendButton());
    await settle();
  });
}

describe("feedback dialog", () => {
  it("opens with the remembered name, an empty message and the focus on the name", async () => {
    useSettingsStore.setState({ feedbackUserName: "Ana" });
    await openDialog();
    expect(screen.getByRole("dialog", { name: "Suporte e Feedback" })).toBeTruthy();
    expect(nameField().value).toBe("Ana");
    expect(messageField().value).toBe("");
    expect(document.activeElement).toBe(nameField());
  });

  it.each([
    ["both empty", "", ""],
    ["a name of spaces", "   ", "Olá"],
    ["a message of spaces and line breaks", "Ana", " \n  "],
  ])("%s keeps Enviar disabled and sends nothing", async (_name, name, message) => {
    await openDialog();
    type(name, message);
    expect(sendButton().disabled).toBe(true);
    await pressSend();
    expect(native.callsOf("send_feedback")).toHaveLength(0);
    expect(native.callsOf("save_setting")).toHaveLength(0);
  });

  it("stores and sends the trimmed texts, keeps inner line breaks, thanks and closes after two seconds", async () => {
    await openDialog();
    type("  Ana Souza ", "\n Projetor trava.\nAo trocar de aba. \n");
    vi.useFakeTimers();
    await pressSend();
    expect(native.callsOf("save_setting")).toEqual([{ key: "feedback_user_name", value: "Ana Souza" }]);
    expect(native.callsOf("send_feedback")).toEqual([{ name: "Ana Souza", message: "Projetor trava.\nAo trocar de aba." }]);
    expect(useSettingsStore.getState().feedbackUserName).toBe("Ana Souza");
    expect(screen.getByText("Feedback enviado com sucesso!")).toBeTruthy();
    act(() => void vi.advanceTimersByTime(FEEDBACK_CLOSE_MS - 1));
    expect(screen.queryByRole("dialog")).not.toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each<[string, () => unknown, string]>([
    ["the webhook cannot be reached", () => Promise.reject("Falha ao enviar feedback: Connection refused"), "Falha ao enviar feedback: Connection refused. Tente novamente."],
    ["the webhook answers an error status", () => Promise.reject("Webhook retornou status 502"), "Webhook retornou status 502. Tente novamente."],
  ])("%s: the error shows above the typed texts, the name stays stored", async (_name, answer, shown) => {
    native.on("send_feedback", answer);
    await openDialog();
    type("Ana", "Olá");
    await pressSend();
    expect(screen.getByRole("alert").textContent).toBe(shown);
    expect(nameField().value).toBe("Ana");
    expect(messageField().value).toBe("Olá");
    expect(sendButton().disabled).toBe(false);
    expect(useSettingsStore.getState().feedbackUserName).toBe("Ana");
  });

  it("a failed name write sends nothing and shows its error", async () => {
    native.on("save_setting", () => Promise.reject("Erro ao acessar banco: poisoned"));
    await openDialog();
    type("Ana", "Olá");
    await pressSend();
    expect(native.callsOf("send_feedback")).toHaveLength(0);
    expect(screen.getByRole("alert").textContent).toBe("Erro ao acessar banco: poisoned. Tente novamente.");
    expect(useSettingsStore.getState().feedbackUserName).toBe("");
  });

  it("while sending the fields and both buttons are disabled and the label reads Enviando…", async () => {
    const answer = deferred<unknown>();
    native.on("send_feedback", () => answer.promise);
    await openDialog();
    type("Ana", "Olá");
    await pressSend();
    expect((screen.getByRole("button", { name: "Enviando…" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Cancelar" }) as HTMLButtonElement).disabled).toBe(true);
    expect(nameField().disabled).toBe(true);
    expect(messageField().disabled).toBe(true);
    await act(async () => {
      answer.resolve(null);
      await flush();
    });
  });

  it("offline probe, offline and online events switch views and keep the typed texts", async () => {
    online = false;
    await openDialog();
    expect(screen.getByText("Sem conexão com a internet")).toBeTruthy();
    online = true;
    await act(async () => {
      window.dispatchEvent(new Event("online"));
      await flush();
    });
    type("Ana", "Olá");
    act(() => void window.dispatchEvent(new Event("offline")));
    expect(screen.getByText("Sem conexão com a internet")).toBeTruthy();
    // Back online only when the probe agrees.
    online = false;
    await act(async () => {
      window.dispatchEvent(new Event("online"));
      await flush();
    });
    expect(screen.queryByLabelText("Nome")).toBeNull();
    online = true;
    await act(async () => {
      window.dispatchEvent(new Event("online"));
      await flush();
    });
    expect(nameField().value).toBe("Ana");
    expect(messageField().value).toBe("Olá");
  });

  it("Cancelar, Escape and the backdrop close it and forget the message; the name comes back from the store", async () => {
    useSettingsStore.setState({ feedbackUserName: "Ana" });
    await openDialog();
    type("Outro", "rascunho");
    fireEvent.click(screen.getByRole("button", { name: "Cancelar" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Suporte" }));
      await flush();
    });
    expect(nameField().value).toBe("Ana");
    expect(messageField().value).toBe("");
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Suporte" }));
      await flush();
    });
    fireEvent.click(document.querySelector(".modal-backdrop")!);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("reopened before the auto-close fires, the new dialog stays open", async () => {
    await openDialog();
    type("Ana", "Olá");
    vi.useFakeTimers();
    await pressSend();
    fireEvent.click(document.querySelector(".modal-backdrop")!);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Suporte" }));
      await vi.advanceTimersByTimeAsync(FEEDBACK_CLOSE_MS);
    });
    expect(screen.getByRole("dialog")).toBeTruthy();
  });
});
