// The page paints its static splash before anything else: the build takes the entry module, its
// preloads and the style sheet out of the document head and lets a small inline script start them all at
// once after the splash's first frame. The module is run only once the style sheet has arrived, as a
// module in the head would, so nothing renders unstyled.
import type { Plugin } from "vite";

const TAG = /[ \t]*<(script|link)\b[^>]*>(?:<\/script>)?\n?/g;

interface Deferred {
  styles: string[];
  preloads: string[];
  modules: string[];
}

function attribute(tag: string, name: string): string | null {
  const m = new RegExp(`\\s${name}="([^"]*)"`).exec(tag);
  return m ? m[1] : null;
}

function take(head: string): { head: string; deferred: Deferred } {
  const deferred: Deferred = { styles: [], preloads: [], modules: [] };
  const rest = head.replace(TAG, (tag, kind: string) => {
    const rel = attribute(tag, "rel");
    if (kind === "script" && attribute(tag, "type") === "module" && attribute(tag, "src")) {
      deferred.modules.push(attribute(tag, "src")!);
      return "";
    }
    if (kind === "link" && rel === "stylesheet") {
      deferred.styles.push(attribute(tag, "href")!);
      return "";
    }
    if (kind === "link" && rel === "modulepreload") {
      deferred.preloads.push(attribute(tag, "href")!);
      return "";
    }
    return tag;
  });
  return { head: rest, deferred };
}

// Plain ES5 so it runs before anything else is there. A hidden window (the projection window is made
// hidden) paints no frame: it starts at once; the timer covers a frame that never comes.
function loader(d: Deferred): string {
  return `<script>
(function () {
  var styles = ${JSON.stringify(d.styles)}, preloads = ${JSON.stringify(d.preloads)}, modules = ${JSON.stringify(d.modules)};
  var started = false;
  function add(tag, props) {
    var el = document.createElement(tag);
    for (var k in props) el[k] = props[k];
    el.crossOrigin = "";
    document.head.appendChild(el);
    return el;
  }
  function run() {
    modules.forEach(function (src) { add("script", { type: "module", src: src }); });
  }
  function start() {
    if (started) return;
    started = true;
    var waiting = styles.length;
    modules.concat(preloads).forEach(function (href) { add("link", { rel: "modulepreload", href: href }); });
    styles.forEach(function (href) {
      var link = add("link", { rel: "stylesheet", href: href });
      link.onload = link.onerror = function () { if (--waiting === 0) run(); };
    });
    if (waiting === 0) run();
  }
  if (document.visibilityState === "hidden") start();
  else {
    requestAnimationFrame(function () { setTimeout(start, 0); });
    setTimeout(start, 100);
  }
})();
</script>
`;
}

/** The document with its entry started after the first frame; unchanged when it has nothing to defer. */
export function paintFirst(html: string): string {
  const headEnd = html.indexOf("</head>");
  const bodyEnd = html.lastIndexOf("</body>");
  if (headEnd < 0 || bodyEnd < 0) return html;
  const { head, deferred } = take(html.slice(0, headEnd));
  if (deferred.modules.length === 0 && deferred.styles.length === 0) return html;
  const body = html.slice(headEnd, bodyEnd);
  return head + body + loader(deferred) + html.slice(bodyEnd);
}

export function paintFirstPlugin(): Plugin {
  return {
    name: "tessivo-paint-first",
    apply: "build",
    transformIndexHtml: { order: "post", handler: (html) => paintFirst(html) },
  };
}
