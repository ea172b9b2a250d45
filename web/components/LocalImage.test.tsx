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
    ["a thumbnail", undefined, { width: 512, height: 512, use: "list" }],
    ["the large view", "screen" as const, { width: 2880, height: 1620, use: "view" }],
  ])("%s reads the copy the native side made at its size and for its use, never the whole picture", async (_name, size, box) => {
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

  describe("thumbnails take turns", () => {
    // The engine's observer, driven by the test: which thumbnails are on the screen.
    let observed: Element[];
    let report: ((changes: { target: Element; isIntersecting: boolean }[]) => void) | null;
    beforeEach(() => {
      observed = [];
      report = null;
      vi.stubGlobal(
        "IntersectionObserver",
        class {
          constructor(callback: (changes: { target: Element; isIntersecting: boolean }[]) => void) {
            report = callback;
          }
          observe(element: Element) {
            observed.push(element);
          }
          unobserve(element: Element) {
            observed = observed.filter((e) => e !== element);
          }
          disconnect() {
            observed = [];
          }
        },
      );
    });
    afterEach(() => vi.unstubAllGlobals());

    const list = (names: number[]) => (
      <div>
        {names.map((i) => (
          <LocalImage key={i} path={`/i/${i}.png`} alt={`${i}.png`} />
        ))}
      </div>
    );
    const gallery = (count: number) => render(list(Array.from({ length: count }, (_, i) => i)));
    const asked = () => native.callsOf("picture_copy").map((c) => c.path);
    const placeholders = () => screen.getAllByRole("status", { name: "Carregando imagem" });

    it("only those on the screen are asked for, a few at a time, in the order the list shows them", async () => {
      const copies = new Map<string, ReturnType<typeof deferred<string>>>();
      native.on("picture_copy", (args) => {
        const copy = deferred<string>();
        copies.set(args.path as string, copy);
        return copy.promise;
      });
      native.on("plugin:fs|read_file", () => [1]);
      // A picture imported later is listed first (the list goes by name), though it came last.
      const view = render(list([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]));
      view.rerender(list([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]));
      const [a0, , a2, a3, a4, a5, a6, a7, a8, a9] = placeholders();
      await settle();
      expect(asked()).toEqual([]); // nothing is on the screen yet
      // The engine reports them in its own order.
      act(() => report!([a9, a5, a2, a7, a3, a8, a0, a6, a4].map((target) => ({ target, isIntersecting: true }))));
      await settle();
      expect(asked()).toEqual(["/i/0.png", "/i/2.png", "/i/3.png", "/i/4.png"]);
      copies.get("/i/0.png")!.resolve("/cache/0.jpg");
      await settle();
      expect(asked().slice(4)).toEqual(["/i/5.png"]);
      // Scrolled on before their turn: 6 and 7 are never asked for; the next on the screen is.
      act(() => report!([a6, a7].map((target) => ({ target, isIntersecting: false }))));
      copies.get("/i/3.png")!.resolve("/cache/3.jpg");
      await settle();
      expect(asked().slice(5)).toEqual(["/i/8.png"]);
      expect(screen.getByRole("img", { name: "3.png" })).toBeTruthy();
      // A failure gives its turn up too.
      copies.get("/i/2.png")!.reject("Imagem não encontrada: 2.png");
      await settle();
      expect(asked().slice(6)).toEqual(["/i/9.png"]);
      expect(screen.getByRole("img", { name: "Erro ao carregar 2.png" })).toBeTruthy();
    });

    it("a gallery closed while its thumbnails read frees their turns for the next one", async () => {
      native.on("picture_copy", () => new Promise(() => {}));
      const first = gallery(6);
      act(() => report!(placeholders().map((target) => ({ target, isIntersecting: true }))));
      await settle();
      expect(asked()).toHaveLength(4);
      first.unmount();
      expect(observed).toEqual([]);
      native.calls.length = 0;
      gallery(2);
      act(() => report!(placeholders().map((target) => ({ target, isIntersecting: true }))));
      await settle();
      expect(asked()).toEqual(["/i/0.png", "/i/1.png"]);
    });
  });
});
