import { afterEach, describe, expect, it } from "vitest";
import { paintFirst } from "./paint-first";

const built = `<!doctype html>
<html lang="en">
  <head>
    <meta charset="UTF-8" />
    <link rel="icon" type="image/png" href="/favicon.png" />
    <title>Tessivo — Projeção</title>
    <script type="module" crossorigin src="/assets/index-A.js"></script>
    <link rel="modulepreload" crossorigin href="/assets/shared-B.js">
    <link rel="stylesheet" crossorigin href="/assets/index-C.css">
  </head>
  <body>
    <div id="splash-screen">Carregando...</div>
    <div id="root"></div>
  </body>
</html>`;

// Runs the document's inline loader against this test's own document.
function load(html: string, visibility: "visible" | "hidden") {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
  const parsed = new DOMParser().parseFromString(html, "text/html");
  document.head.innerHTML = parsed.head.innerHTML;
  document.body.innerHTML = "";
  const script = [...parsed.querySelectorAll("script")].find((el) => !el.src)!;
  new Function(script.textContent!)();
  const head = document.head;
  const tags = () => [...head.querySelectorAll("script[src], link[rel=stylesheet], link[rel=modulepreload]")].map(
    (el) => `${el.tagName.toLowerCase()} ${el.getAttribute("rel") ?? el.getAttribute("type")} ${el.getAttribute("src") ?? el.getAttribute("href")}`,
  );
  return { head, tags };
}

describe("paintFirst", () => {
  afterEach(() => {
    document.head.innerHTML = "";
    delete (document as { visibilityState?: string }).visibilityState;
  });

  it("takes the entry, its preloads and the style sheet out of the head and starts them after the splash", () => {
    const out = paintFirst(built);
    const head = out.slice(0, out.indexOf("</head>"));
    expect(head).not.toMatch(/<script|stylesheet|modulepreload/);
    expect(head).toContain('<link rel="icon" type="image/png" href="/favicon.png" />');
    expect(head).toContain("<title>Tessivo — Projeção</title>");
    expect(out.indexOf('id="splash-screen"')).toBeLessThan(out.indexOf("<script>"));
    expect(out.indexOf("<script>")).toBeLessThan(out.indexOf("</body>"));
    expect(paintFirst("<html><head><title>x</title></head><body></body></html>")).toBe(
      "<html><head><title>x</title></head><body></body></html>",
    );
  });

  it("fetches everything at once after the first frame and runs the module once the style sheet is in", async () => {
    const { head, tags } = load(paintFirst(built), "visible");
    expect(tags()).toEqual([]);
    await new Promise((r) => setTimeout(r, 120));
    expect(tags()).toEqual([
      "link modulepreload /assets/index-A.js",
      "link modulepreload /assets/shared-B.js",
      "link stylesheet /assets/index-C.css",
    ]);
    head.querySelector("link[rel=stylesheet]")!.dispatchEvent(new Event("load"));
    expect(tags()).toContain("script module /assets/index-A.js");
    expect(head.querySelector("script[src]")!.getAttribute("crossorigin")).toBe("");
  });

  it("starts at once in a hidden window, which paints no frame, and also when the style sheet fails", () => {
    const { head, tags } = load(paintFirst(built), "hidden");
    expect(tags()).toHaveLength(3);
    head.querySelector("link[rel=stylesheet]")!.dispatchEvent(new Event("error"));
    expect(tags()).toContain("script module /assets/index-A.js");
  });
});
