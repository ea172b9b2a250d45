import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { deferred, installFakeNative, type FakeNative } from "../../test/fake-native";
import { monitor } from "../../test/fake-shell";
import { resetStores } from "../../test/reset-stores";
import { useProjectionNotice } from "../../projection/notice";
import { useGalleryStore, useProjectionStore, useUiStore, type ImageInfo, type ImportOutcome } from "../../stores";
import { ImageGallery } from "./ImageGallery";
import { ImageViewer } from "./ImageViewer";

vi.mock("../../projection/window-manager", async (original) => ({
  ...(await original<typeof import("../../projection/window-manager")>()),
  ensureProjectionWindow: vi.fn(async (monitor: string) => monitor),
}));

// Rendering the select fields is slow on a busy machine; the default 5 s is not enough there.
vi.setConfig({ testTimeout: 20_000 });

let native: FakeNative;
const image = (filename: string, size = 1_572_864): ImageInfo => ({ filename, path: `/dados/tessivo/images/${filename}`, size });
const A = image("1b0c.png");
const B = image("7f3e.jpg", 1536);

beforeEach(() => {
  vi.useFakeTimers();
  resetStores();
  useProjectionNotice.setState({ message: null });
  native = installFakeNative();
  native.on("get_monitors", () => [monitor("HDMI-1", { label: "Telão" })]);
  // The only monitor, projected on before: the picker keeps it (a lone monitor is never taken by itself).
  useUiStore.setState({ lastProjectedMonitor: "HDMI-1" });
  native.on("plugin:fs|read_file", () => [1]);
  URL.createObjectURL = vi.fn(() => "blob:tessivo/x");
  URL.revokeObjectURL = vi.fn();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__TESSIVO__;
});

const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const button = (name: string | RegExp) => screen.getByRole("button", { name });
const click = async (name: string | RegExp) => {
  fireEvent.click(button(name));
  await settle();
};
const projection = () => useProjectionStore.getState();

describe("ImageGallery", () => {
  it("loads the list on mount, shows placeholders meanwhile, then one thumbnail per picture in order", async () => {
    const list = deferred<ImageInfo[]>();
    native.on("list_images", () => list.promise);
    render(<ImageGallery />);
    expect(screen.getByRole("status", { name: "Carregando imagens" }).children).toHaveLength(6);
    list.resolve([A, B]);
    await settle();
    const thumbs = screen.getAllByRole("button", { name: /^Selecionar / });
    expect(thumbs.map((t) => t.getAttribute("data-testid"))).toEqual(["gallery-thumbnail-1b0c.png", "gallery-thumbnail-7f3e.jpg"]);
    fireEvent.click(thumbs[1]);
    expect(useGalleryStore.getState().selectedImage).toEqual(B);
    expect(screen.getByTestId("gallery-thumbnail-7f3e.jpg").getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByTestId("gallery-thumbnail-1b0c.png").getAttribute("aria-pressed")).toBe("false");
  });

  it("an empty library offers an import; the running import disables the main button", async () => {
    native.on("list_images", () => []);
    native.on("plugin:dialog|open", () => "/fotos/a.png");
    const imported = deferred<ImportOutcome>();
    native.on("import_images", () => imported.promise);
    render(<ImageGallery />);
    await settle();
    expect(screen.getByText("Nenhuma imagem importada")).toBeTruthy();
    await click("Importar");
    expect(button(/Importando\.\.\./).hasAttribute("disabled")).toBe(true);
    expect(button("Importar").hasAttribute("disabled")).toBe(false);
    imported.resolve({ images: [A], refused: [] });
    await settle();
    expect(screen.getByTestId("gallery-thumbnail-1b0c.png")).toBeTruthy();
    expect(button("Importar Imagens").hasAttribute("disabled")).toBe(false);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a gallery folder the program refuses is said in the list's place, until a listing succeeds", async () => {
    const refusal =
      "Erro ao ler diretório de imagens: '/dados/tessivo/images' é um link simbólico: o programa não segue links na sua pasta de dados";
    native.on("list_images", () => {
      throw refusal;
    });
    render(<ImageGallery />);
    await settle();
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toBe(`A galeria não pôde ser lida:${refusal}`);
    expect(screen.queryByText("Nenhuma imagem importada")).toBeNull();
    cleanup();
    native.on("list_images", () => [A]);
    render(<ImageGallery />);
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByTestId("gallery-thumbnail-1b0c.png")).toBeTruthy();
  });

  it("says which chosen files were not imported and why, shows the others at once, and the notice can be closed", async () => {
    native.on("list_images", () => [A]);
    const chosen = ["/fotos/b.jpg", "/fotos/anim.gif", "/fotos/enorme.png", "/fotos/falso.png"];
    native.on("plugin:dialog|open", () => chosen);
    const refused = [
      { path: "/fotos/anim.gif", reason: "Formato não suportado: /fotos/anim.gif. Use jpg, png ou webp." },
      { path: "/fotos/enorme.png", reason: "Imagem muito grande: '/fotos/enorme.png'. Máximo 20MB." },
      { path: "/fotos/falso.png", reason: "O arquivo não é uma imagem PNG, JPEG ou WebP" },
    ];
    native.on("import_images", () => ({ images: [A, B], refused }));
    render(<ImageGallery />);
    await settle();
    await click("Importar Imagens");
    expect(screen.getByTestId("gallery-thumbnail-7f3e.jpg")).toBeTruthy();
    const alert = screen.getByRole("alert");
    expect([...alert.querySelectorAll("p, li")].map((e) => e.textContent)).toEqual([
      "3 arquivos não foram importados:",
      "Formato não suportado: /fotos/anim.gif. Use jpg, png ou webp.",
      "Imagem muito grande: '/fotos/enorme.png'. Máximo 20MB.",
      "falso.png: O arquivo não é uma imagem PNG, JPEG ou WebP",
    ]);
    await click("Fechar aviso");
    expect(screen.queryByRole("alert")).toBeNull();

    // A failed import says so too; the next import that takes everything clears the notice.
    native.on("import_images", () => {
      throw "Erro ao criar diretório de imagens: Permission denied (os error 13)";
    });
    await click("Importar Imagens");
    expect(screen.getByRole("alert").textContent).toBe(
      "Nenhuma imagem foi importada:Erro ao importar imagens: Erro ao criar diretório de imagens: Permission denied (os error 13)",
    );
    native.on("import_images", () => ({ images: [A, B], refused: [] }));
    await click("Importar Imagens");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

async function mountViewer(selected: ImageInfo | null = A) {
  useGalleryStore.setState({ galleryImages: [A, B], selectedImage: selected });
  useUiStore.setState({ activeTab: "gallery" });
  render(<ImageViewer />);
  await settle();
}

describe("a large gallery", () => {
  const shown = () => screen.getAllByRole("button", { name: /^Selecionar / }).map((t) => t.getAttribute("data-testid"));

  it("holds only the rows on the screen and a few around them, in the list's order, as it scrolls", async () => {
    const many = Array.from({ length: 6000 }, (_, i) => image(`${String(i).padStart(4, "0")}.jpg`, 1000));
    native.on("list_images", () => many);
    // The scroller as the engine would lay it out: 208 px wide (two 100 px squares and the gap), 540 high.
    const spy = vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(function (this: HTMLElement) {
      return this.classList.contains("overflow-y-auto") ? 208 : 0;
    });
    const spyHeight = vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
      return this.classList.contains("overflow-y-auto") ? 540 : 0;
    });
    render(<ImageGallery />);
    await settle();
    // Rows of 108 px: five on the screen, three below.
    expect(shown()).toEqual(many.slice(0, 16).map((i) => `gallery-thumbnail-${i.filename}`));
    const scroller = document.querySelector(".overflow-y-auto") as HTMLElement;
    scroller.scrollTop = 108 * 1000;
    fireEvent.scroll(scroller);
    await settle();
    // Rows 997 to 1007: three above the screen, the five it shows, three below.
    expect(shown()).toEqual(many.slice(1994, 2016).map((i) => `gallery-thumbnail-${i.filename}`));
    const spacer = scroller.firstElementChild as HTMLElement;
    expect(spacer.style.paddingTop).toBe(`${997 * 108}px`);
    expect(spacer.style.paddingBottom).toBe(`${(3000 - 1008) * 108}px`);
    spy.mockRestore();
    spyHeight.mockRestore();
  });
});

describe("ImageViewer", () => {
  it("without a selection asks for one and cannot project", async () => {
    await mountViewer(null);
    expect(screen.getByText("Selecione uma imagem para visualizar")).toBeTruthy();
    expect(button("Projetar").hasAttribute("disabled")).toBe(true);
  });

  it("shows the picture with its name and size, and the monitors in the picker", async () => {
    await mountViewer(A);
    expect(screen.getByText("1b0c.png")).toBeTruthy();
    expect(screen.getByText("1.5 MB")).toBeTruthy();
    expect(button("Exibir em").textContent).toContain("Telão");
  });

  it("the picker's only option is Carregando... while no monitor is known", async () => {
    native.on("get_monitors", () => []);
    await mountViewer(B);
    expect(button("Exibir em").textContent).toContain("Carregando...");
    expect(screen.getByText("2 KB")).toBeTruthy();
  });

  it("projects the selected picture for the gallery tab, then stops it", async () => {
    await mountViewer(A);
    await click("Projetar");
    expect(projection()).toMatchObject({ isProjecting: true, projectingTab: "gallery" });
    expect(native.callsOf("project_image")).toEqual([{ path: A.path, monitor: "HDMI-1" }]);
    expect(button("Excluir").getAttribute("title")).toBe("Pare a projeção antes de excluir");
    expect(button("Excluir").hasAttribute("disabled")).toBe(true);
    await click("Parar");
    expect(projection().isProjecting).toBe(false);
    expect(native.callsOf("close_projection")).toHaveLength(1);
    expect(button("Excluir").hasAttribute("disabled")).toBe(false);
  });

  it("a failed close is reported; the flags are cleared anyway", async () => {
    native.on("close_projection", () => {
      throw "falha ao ocultar";
    });
    await mountViewer(A);
    await click("Projetar");
    await click("Parar");
    expect(projection()).toMatchObject({ isProjecting: false, isFrozen: false });
    expect(console.error).toHaveBeenCalledWith("Erro ao fechar projeção:", "falha ao ocultar");
    const reports = native.callsOf("track_event").map((a) => JSON.parse(a.payload as string));
    expect(reports).toContainEqual({ source: "gallery.closeProjection", message: "falha ao ocultar" });
  });

  it("a picture that cannot be shown leaves Projetar offered, not Parar, says why and shows its thumbnail as missing", async () => {
    native.on("project_image", () => {
      throw "Imagem não encontrada: 1b0c.png";
    });
    native.on("list_images", () => [A, B]);
    render(<ImageGallery />);
    await mountViewer(A);
    await click("Projetar");
    expect(projection()).toMatchObject({ isProjecting: false, projectingTab: null });
    expect(button("Projetar")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Parar" })).toBeNull();
    expect(native.callsOf("close_projection")).toHaveLength(0);
    expect(useProjectionNotice.getState().message).toBe("Imagem não encontrada: 1b0c.png");
    expect(screen.getByRole("img", { name: "Imagem não encontrada: 1b0c.png" }).textContent).toBe("Não encontrada");
    expect(screen.getByTestId("gallery-thumbnail-7f3e.jpg").querySelector("[role=img]")).toBeNull();
  });

  it("freezing stores the frozen image record; Projetar waits for the unfreeze; projection-closed clears both flags", async () => {
    await mountViewer(A);
    await click("Projetar");
    await click("Congelar");
    expect(projection().isFrozen).toBe(true);
    expect(projection().frozenContent).toEqual({
      type: "image",
      content: "",
      title: "1b0c.png",
      background: null,
      itemType: "image",
      titleColor: "",
      lyricsColor: "",
      projectionMode: "",
      imagePath: A.path,
    });
    expect(button("Congelado").getAttribute("title")).toBe("Descongelar projeção");
    act(() => useProjectionStore.setState({ isProjecting: false }));
    expect(button("Projetar").hasAttribute("disabled")).toBe(true);
    act(() => native.fire("projection-closed", { reason: "hidden" }));
    expect(projection()).toMatchObject({ isProjecting: false, isFrozen: false, frozenContent: null });
    expect(screen.queryByRole("button", { name: "Congelado" })).toBeNull();
    expect(button("Projetar").hasAttribute("disabled")).toBe(false);
  });

  it("a failed subscription to projection-closed is reported", async () => {
    vi.mocked(native.listen).mockRejectedValueOnce("event plugin missing");
    await mountViewer(A);
    const reports = native.callsOf("track_event").map((a) => JSON.parse(a.payload as string));
    expect(reports).toContainEqual({ source: "gallery.listen", message: "event plugin missing" });
  });

  it("stops listening for projection-closed when it goes", async () => {
    await mountViewer(A);
    cleanup();
    await settle();
    useProjectionStore.setState({ isProjecting: true });
    native.fire("projection-closed", { reason: "hidden" });
    expect(projection().isProjecting).toBe(true);
  });
});

describe("deleting a picture", () => {
  const dialog = () => screen.getByRole("dialog", { name: "Excluir Imagem" });

  it("asks first; confirming deletes, clears the view and shows the toast for 2 s", async () => {
    native.on("delete_image", () => [B]);
    await mountViewer(A);
    await click("Excluir");
    expect(dialog().textContent).toContain("Tem certeza que deseja excluir 1b0c.png? Ela será removida permanentemente da galeria.");
    expect(document.activeElement).toBe(within(dialog()).getByRole("button", { name: "Cancelar" }));
    fireEvent.click(within(dialog()).getByRole("button", { name: "Excluir" }));
    await settle();
    expect(native.callsOf("delete_image")).toEqual([{ filename: "1b0c.png" }]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("Selecione uma imagem para visualizar")).toBeTruthy();
    expect(screen.getByText("Imagem excluída com sucesso")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(1999));
    expect(screen.queryByText("Imagem excluída com sucesso")).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(screen.queryByText("Imagem excluída com sucesso")).toBeNull();
  });

  it("a second deletion within 2 s restarts the toast's time", async () => {
    native.on("delete_image", () => []);
    await mountViewer(A);
    await click("Excluir");
    fireEvent.click(within(dialog()).getByRole("button", { name: "Excluir" }));
    await settle();
    await act(() => vi.advanceTimersByTimeAsync(1500));
    act(() => useGalleryStore.setState({ selectedImage: B }));
    await click("Excluir");
    fireEvent.click(within(dialog()).getByRole("button", { name: "Excluir" }));
    await settle();
    await act(() => vi.advanceTimersByTimeAsync(1500));
    expect(screen.getByText("Imagem excluída com sucesso")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(screen.queryByText("Imagem excluída com sucesso")).toBeNull();
  });

  it("a failed deletion closes the dialog and clears the selection without the toast", async () => {
    native.on("delete_image", () => {
      throw "Erro ao excluir imagem '1b0c.png': Permission denied (os error 13)";
    });
    await mountViewer(A);
    await click("Excluir");
    fireEvent.click(within(dialog()).getByRole("button", { name: "Excluir" }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(useGalleryStore.getState().selectedImage).toBeNull();
    expect(screen.queryByText("Imagem excluída com sucesso")).toBeNull();
  });

  it.each([
    ["Cancelar", () => fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Cancelar" }))],
    ["Escape", () => fireEvent.keyDown(document, { key: "Escape" })],
    ["the backdrop", () => fireEvent.click(screen.getByRole("presentation"))],
  ])("%s closes the dialog without deleting", async (_name, close) => {
    await mountViewer(A);
    await click("Excluir");
    act(close);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(native.callsOf("delete_image")).toEqual([]);
    expect(useGalleryStore.getState().selectedImage).toEqual(A);
  });

  it("a projection running when the deletion is confirmed is stopped first", async () => {
    native.on("delete_image", () => [B]);
    await mountViewer(A);
    await click("Excluir");
    act(() => useProjectionStore.setState({ isProjecting: true }));
    fireEvent.click(within(dialog()).getByRole("button", { name: "Excluir" }));
    await settle();
    expect(native.calls.map((c) => c.cmd).filter((c) => c === "close_projection" || c === "delete_image")).toEqual(["close_projection", "delete_image"]);
    expect(projection().isProjecting).toBe(false);
  });
});
