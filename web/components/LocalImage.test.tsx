import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { deferred, flush, installFakeNative, type FakeNative } from "../test/fake-native";
import { LocalImage } from "./LocalImage";

let native: FakeNative;
let blobs: Blob[];
let revoked: string[];

beforeEach(() => {
  native = installFakeNative();
  blobs = [];
  revoked = [];
  URL.createObjectURL = vi.fn((blob: Blob) => {
    blobs.push(blob);
    return `blob:tessivo/${blobs.length}`;
  });
  URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url));
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  delete window.__TESSIVO__;
});

const settle = () => act(flush);

describe("LocalImage", () => {
  it.each([
    ["a byte buffer", () => new Uint8Array([137, 80, 78, 71]).buffer],
    ["a list of byte values", () => [137, 80, 78, 71]],
  ])("shows a placeholder, then the bytes of %s as a Blob URL without a media type", async (_name, answer) => {
    const read = deferred<unknown>();
    native.on("plugin:fs|read_file", () => read.promise);
    render(<LocalImage path="/dados/tessivo/images/a.png" alt="a.png" className="h-full w-full" />);
    expect(screen.getByRole("status", { name: "Carregando imagem" }).className).toContain("h-full w-full");
    read.resolve(answer());
    await settle();
    const img = screen.getByRole("img", { name: "a.png" }) as HTMLImageElement;
    expect(img.getAttribute("src")).toBe("blob:tessivo/1");
    expect(img.getAttribute("loading")).toBe("lazy");
    expect(img.className).toBe("h-full w-full");
    expect(native.callsOf("plugin:fs|read_file")).toEqual([{ path: "/dados/tessivo/images/a.png" }]);
    expect(blobs[0].type).toBe("");
    expect(new Uint8Array(await blobs[0].arrayBuffer())).toEqual(new Uint8Array([137, 80, 78, 71]));
  });

  it.each([
    ["a thumbnail", undefined, { width: 512, height: 512 }],
    ["the large view", "screen" as const, { width: 2880, height: 1620 }],
  ])("%s reads the copy the native side made at its size, never the whole picture", async (_name, size, box) => {
    Object.defineProperty(window, "devicePixelRatio", { configurable: true, value: 1.5 });
    Object.defineProperty(window.screen, "width", { configurable: true, value: 1920 });
    Object.defineProperty(window.screen, "height", { configurable: true, value: 1080 });
    const copy = "/dados/tessivo/cache/pictures/a.png.1-2.512x512.jpg";
    native.on("picture_copy", () => copy);
    native.on("plugin:fs|read_file", () => [1]);
    render(<LocalImage path="/dados/tessivo/images/a.png" alt="a.png" size={size} />);
    await settle();
    expect(native.callsOf("picture_copy")).toEqual([{ path: "/dados/tessivo/images/a.png", ...box }]);
    expect(native.callsOf("plugin:fs|read_file")).toEqual([{ path: copy }]);
    expect(screen.getByRole("img", { name: "a.png" }).getAttribute("src")).toBe("blob:tessivo/1");
  });

  it("a picture the native side cannot reduce shows why in its place", async () => {
    native.on("picture_copy", () => {
      throw "Formato não suportado: /dados/tessivo/images/falso.png. Use jpg, png ou webp.";
    });
    render(<LocalImage path="/dados/tessivo/images/falso.png" alt="falso.png" />);
    await settle();
    expect(screen.getByRole("img", { name: "Erro ao carregar falso.png" }).textContent).toBe(
      "Formato não suportado: /dados/tessivo/images/falso.png. Use jpg, png ou webp.",
    );
    expect(native.callsOf("plugin:fs|read_file")).toEqual([]);
  });

  it("an unreadable picture shows the error box and is reported", async () => {
    native.on("plugin:fs|read_file", () => {
      throw "forbidden path: /etc/passwd";
    });
    render(<LocalImage path="/etc/passwd" alt="x.png" className="h-10" />);
    await settle();
    expect(screen.getByRole("img", { name: "Erro ao carregar x.png" }).className).toContain("h-10");
    expect(console.error).toHaveBeenCalledWith("Erro ao carregar imagem:", "forbidden path: /etc/passwd");
    const [report] = native.callsOf("track_event");
    expect(JSON.parse(report.payload as string)).toEqual({ source: "gallery.loadImage", message: "forbidden path: /etc/passwd" });
  });

  it("a picture the shell refuses for its size says so where it would be", async () => {
    const refusal = "Imagem muito grande: 20000 × 20000 pixels. Máximo 120 megapixels.";
    native.on("plugin:fs|read_file", () => {
      throw refusal;
    });
    render(<LocalImage path="/dados/tessivo/images/bomba.png" alt="bomba.png" />);
    await settle();
    const box = screen.getByRole("img", { name: "Erro ao carregar bomba.png" });
    expect(box.textContent).toBe(refusal);
    expect(box.getAttribute("title")).toBe(refusal);
    expect(blobs).toEqual([]);
  });

  it("a path changed before the first read returns shows the second picture, never the first", async () => {
    const reads = new Map([
      ["/i/first.png", deferred<unknown>()],
      ["/i/second.png", deferred<unknown>()],
    ]);
    native.on("plugin:fs|read_file", (args) => reads.get(args.path as string)!.promise);
    const view = render(<LocalImage path="/i/first.png" alt="foto" />);
    view.rerender(<LocalImage path="/i/second.png" alt="foto" />);
    reads.get("/i/second.png")!.resolve([2]);
    await settle();
    reads.get("/i/first.png")!.resolve([1]);
    await settle();
    expect(blobs).toHaveLength(1);
    expect(new Uint8Array(await blobs[0].arrayBuffer())).toEqual(new Uint8Array([2]));
    expect(screen.getByRole("img", { name: "foto" }).getAttribute("src")).toBe("blob:tessivo/1");
  });

  it("holds one URL at a time: a new path revokes the old one, and so does unmounting", async () => {
    native.on("plugin:fs|read_file", () => [1, 2, 3]);
    const view = render(<LocalImage path="/i/a.png" alt="foto" />);
    await settle();
    view.rerender(<LocalImage path="/i/b.png" alt="foto" />);
    expect(revoked).toEqual(["blob:tessivo/1"]);
    expect(screen.getByRole("status", { name: "Carregando imagem" })).toBeTruthy();
    await settle();
    view.rerender(<LocalImage path="/i/b.png" alt="outra" />);
    await settle();
    expect(native.callsOf("plugin:fs|read_file")).toHaveLength(2);
    view.unmount();
    expect(revoked).toEqual(["blob:tessivo/1", "blob:tessivo/2"]);
  });

  it("a failed read that was superseded leaves the new picture alone", async () => {
    const first = deferred<unknown>();
    native.on("plugin:fs|read_file", (args) => (args.path === "/i/a.png" ? first.promise : [9]));
    const view = render(<LocalImage path="/i/a.png" alt="foto" />);
    await settle(); // the first read is under way
    view.rerender(<LocalImage path="/i/b.png" alt="foto" />);
    await settle();
    first.reject("gone");
    await settle();
    expect(screen.getByRole("img", { name: "foto" }).getAttribute("src")).toBe("blob:tessivo/1");
  });
});
