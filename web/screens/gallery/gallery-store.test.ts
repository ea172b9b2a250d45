import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, flush, installFakeNative, type FakeNative } from "../../test/fake-native";
import { resetStores } from "../../test/reset-stores";
import { useGalleryStore, useProjectionStore, type ImageInfo, type ImportOutcome } from "../../stores";
import { useProjectionNotice } from "../../projection/notice";
import { ensureProjectionWindow } from "../../projection/window-manager";
import { projectImage } from "../../projection/image";

vi.mock("../../projection/window-manager", () => ({ ensureProjectionWindow: vi.fn(async (monitor: string) => monitor) }));

let native: FakeNative;

const image = (filename: string, size = 2048): ImageInfo => ({ filename, path: `/dados/tessivo/images/${filename}`, size });
const A = image("1b0c.png");
const B = image("7f3e.jpg");
const C = image("c9d2.webp");

beforeEach(() => {
  resetStores();
  useProjectionNotice.setState({ message: null });
  native = installFakeNative();
  vi.mocked(ensureProjectionWindow).mockReset().mockImplementation(async (monitor: string) => monitor);
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  delete window.__TESSIVO__;
});

const store = () => useGalleryStore.getState();
const errors = () =>
  native
    .callsOf("track_event")
    .filter((a) => a.eventType === "error")
    .map((a) => JSON.parse(a.payload as string));
const fail = (cmd: string, text: string) =>
  native.on(cmd, () => {
    throw text;
  });

describe("loadGalleryImages", () => {
  it("flags the load while list_images runs and stores its answer", async () => {
    const answer = deferred<ImageInfo[]>();
    native.on("list_images", () => answer.promise);
    const load = store().loadGalleryImages();
    expect(store().galleryLoading).toBe(true);
    answer.resolve([A, B]);
    await load;
    expect(store()).toMatchObject({ galleryImages: [A, B], galleryLoading: false });
  });

  it("a failure keeps the list, clears the flag and is reported", async () => {
    useGalleryStore.setState({ galleryImages: [A] });
    fail("list_images", "Erro ao ler diretório de imagens: Permission denied (os error 13)");
    await store().loadGalleryImages();
    expect(store()).toMatchObject({ galleryImages: [A], galleryLoading: false });
    expect(errors()).toEqual([{ source: "store.loadGalleryImages", message: "Erro ao ler diretório de imagens: Permission denied (os error 13)" }]);
    expect(console.error).toHaveBeenCalledWith("Erro ao carregar imagens:", "Erro ao ler diretório de imagens: Permission denied (os error 13)");
  });
});

describe("importImages", () => {
  it("asks for pictures with the image filter and imports the chosen paths", async () => {
    native.on("plugin:dialog|open", () => ["/fotos/a.png", "/fotos/b.jpg"]);
    const answer = deferred<ImportOutcome>();
    native.on("import_images", () => answer.promise);
    const run = store().importImages();
    await flush();
    expect(store().importingImages).toBe(true);
    answer.resolve({ images: [A, C, B], refused: [] });
    await run;
    expect(native.callsOf("plugin:dialog|open")).toEqual([
      { options: { multiple: true, filters: [{ name: "Imagens", extensions: ["jpg", "jpeg", "png", "webp"] }] } },
    ]);
    expect(native.callsOf("import_images")).toEqual([{ paths: ["/fotos/a.png", "/fotos/b.jpg"] }]);
    expect(store()).toMatchObject({ galleryImages: [A, C, B], importingImages: false, importRefusals: [] });
  });

  it("keeps what the native import refused, with its reasons, beside the pictures it took", async () => {
    native.on("plugin:dialog|open", () => ["/fotos/a.png", "/fotos/c.gif"]);
    const refused = [{ path: "/fotos/c.gif", reason: "Formato não suportado: /fotos/c.gif. Use jpg, png ou webp." }];
    native.on("import_images", () => ({ images: [A], refused }));
    await store().importImages();
    expect(store()).toMatchObject({ galleryImages: [A], importingImages: false, importRefusals: refused });
    expect(console.error).toHaveBeenCalledWith("Erro ao importar imagens:", refused[0].reason);
    store().dismissImportRefusals();
    expect(store().importRefusals).toEqual([]);
  });

  it.each([
    ["a single path becomes a list of one", "/fotos/a.png", [{ paths: ["/fotos/a.png"] }]],
    ["a cancelled dialog imports nothing", null, []],
  ])("%s", async (_name, answer, imports) => {
    useGalleryStore.setState({ galleryImages: [A] });
    native.on("plugin:dialog|open", () => answer);
    native.on("import_images", () => ({ images: [A, B], refused: [] }));
    await store().importImages();
    expect(native.callsOf("import_images")).toEqual(imports);
    expect(store().importingImages).toBe(false);
    expect(errors()).toEqual([]);
  });

  it.each([
    ["a gallery folder that cannot be made", "import_images", "Erro ao criar diretório de imagens: Permission denied (os error 13)"],
    ["a failed dialog", "plugin:dialog|open", "dialog unavailable"],
  ])("%s is logged, reported and shown, and the list stays as it was", async (_name, cmd, text) => {
    useGalleryStore.setState({ galleryImages: [A] });
    native.on("plugin:dialog|open", () => ["/fotos/a.png", "/fotos/b.png", "/fotos/c.gif"]);
    fail(cmd, text);
    await store().importImages();
    expect(store()).toMatchObject({ galleryImages: [A], importingImages: false });
    expect(errors()).toEqual([{ source: "store.importImages", message: text }]);
    expect(console.error).toHaveBeenCalledWith("Erro ao importar imagens:", text);
    expect(store().importRefusals).toEqual([{ path: "", reason: `Erro ao importar imagens: ${text}` }]);
  });
});

describe("deleteImage", () => {
  it.each([
    ["the selected picture clears the selection", A, null],
    ["another picture keeps the selection", B, B],
  ])("deleting %s", async (_name, selected, after) => {
    useGalleryStore.setState({ galleryImages: [A, B], selectedImage: selected });
    native.on("delete_image", () => [B]);
    await expect(store().deleteImage(A.filename)).resolves.toBe(true);
    expect(native.callsOf("delete_image")).toEqual([{ filename: A.filename }]);
    expect(store()).toMatchObject({ galleryImages: [B], selectedImage: after });
  });

  it("a refused deletion changes nothing, is reported and answers false", async () => {
    useGalleryStore.setState({ galleryImages: [A, B], selectedImage: A });
    fail("delete_image", "Nome de arquivo inválido");
    await expect(store().deleteImage("../zorvane.db")).resolves.toBe(false);
    expect(store()).toMatchObject({ galleryImages: [A, B], selectedImage: A });
    expect(errors()).toEqual([{ source: "store.deleteImage", message: "Nome de arquivo inválido" }]);
    expect(console.error).toHaveBeenCalledWith("Erro ao excluir imagem:", "Nome de arquivo inválido");
  });
});

describe("projectImage", () => {
  const order = () => native.calls.map((c) => c.cmd);

  it("prepares the window, projects, then tracks and logs the picture", async () => {
    await projectImage(B, "HDMI-1");
    expect(ensureProjectionWindow).toHaveBeenCalledWith("HDMI-1");
    expect(order()).toEqual(["project_image", "track_event", "log_action"]);
    expect(native.calls.map((c) => c.args)).toEqual([
      { path: B.path, monitor: "HDMI-1" },
      { eventType: "image_projected", payload: JSON.stringify({ filename: B.filename }) },
      { action: "project_image", details: JSON.stringify({ filename: B.filename }) },
    ]);
  });

  it("when no window could be made the later steps are skipped, the live state goes off and the operator is told", async () => {
    vi.mocked(ensureProjectionWindow).mockRejectedValue(new Error("[projection] Nenhum monitor disponível"));
    useProjectionStore.getState().setIsProjecting(true);
    expect(await projectImage(A, "")).toBe("failed");
    await flush();
    expect(order().filter((c) => c !== "track_event" && c !== "log_action")).toEqual(["close_projection"]);
    expect(errors().map((e) => e.source)).toEqual(["store.projectImage"]);
    expect(native.callsOf("track_event").some((a) => a.eventType === "image_projected")).toBe(false);
    expect(useProjectionStore.getState().isProjecting).toBe(false);
    expect(useProjectionNotice.getState().message).toBe("Erro ao projetar: Nenhum monitor disponível. Nada está sendo projetado.");
  });

  it("a picture the native side refuses leaves the wall as it was, says why and marks the entry", async () => {
    fail("project_image", "Imagem não encontrada: 1b0c.png");
    useProjectionStore.getState().setIsProjecting(true);
    expect(await projectImage(A, "HDMI-1")).toBe("refused");
    await flush();
    expect(order().filter((c) => c !== "track_event" && c !== "log_action")).toEqual(["project_image"]);
    expect(errors()).toEqual([{ source: "store.projectImage", message: "Imagem não encontrada: 1b0c.png" }]);
    expect(native.callsOf("track_event").some((a) => a.eventType === "image_projected")).toBe(false);
    expect(useProjectionStore.getState().isProjecting).toBe(true);
    expect(useProjectionNotice.getState().message).toBe("Imagem não encontrada: 1b0c.png");
    expect(store().unreadableImages).toEqual({ [A.filename]: "Imagem não encontrada: 1b0c.png" });
    // The next list comes from the folder itself.
    native.on("list_images", () => [B]);
    await store().loadGalleryImages();
    expect(store().unreadableImages).toEqual({});
  });

  it("an older picture failing after a newer one went out leaves the projection live", async () => {
    const slow = deferred<string>();
    vi.mocked(ensureProjectionWindow).mockReturnValueOnce(slow.promise);
    useProjectionStore.getState().setIsProjecting(true);
    const first = projectImage(A, "HDMI-1");
    await projectImage(B, "HDMI-1");
    slow.reject(new Error("[projection] Nenhum monitor disponível"));
    await first;
    expect(native.callsOf("project_image")).toEqual([{ path: B.path, monitor: "HDMI-1" }]);
    expect(native.callsOf("close_projection")).toHaveLength(0);
    expect(useProjectionStore.getState().isProjecting).toBe(true);
    expect(useProjectionNotice.getState().message).toBeNull();
  });
});
