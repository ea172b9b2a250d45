// Draws the default backgrounds, the document icon and the logos of the pages.
// Run once with `node tools/make-images.mjs`; the results are committed under public/ and assets/.
import { deflateSync } from "node:zlib";
import { writeFileSync, mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

// ---- PNG encoding -------------------------------------------------------------------------
const crcTable = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, "ascii");
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}
function paeth(a, b, c) {
  const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}
// pixels: Uint8Array of width*height*channels; channels 3 (RGB) or 4 (RGBA)
function encodePng(width, height, channels, pixels) {
  const stride = width * channels;
  const raw = Buffer.alloc((stride + 1) * height);
  const candidate = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const row = pixels.subarray(y * stride, (y + 1) * stride);
    const prev = y > 0 ? pixels.subarray((y - 1) * stride, y * stride) : null;
    let best = -1, bestScore = Infinity, bestBuf = null;
    for (let f = 0; f < 5; f++) {
      let score = 0;
      for (let i = 0; i < stride; i++) {
        const a = i >= channels ? row[i - channels] : 0;
        const b = prev ? prev[i] : 0;
        const c = prev && i >= channels ? prev[i - channels] : 0;
        const pred = f === 0 ? 0 : f === 1 ? a : f === 2 ? b : f === 3 ? (a + b) >> 1 : paeth(a, b, c);
        const v = (row[i] - pred) & 0xff;
        candidate[i] = v;
        score += v < 128 ? v : 256 - v;
      }
      if (score < bestScore) {
        bestScore = score;
        best = f;
        bestBuf = Buffer.from(candidate);
      }
    }
    raw[y * (stride + 1)] = best;
    bestBuf.copy(raw, y * (stride + 1) + 1);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = channels === 4 ? 6 : 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// ---- Backgrounds: a vertical gradient with soft glows ---------------------------------------
const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
function background(width, height, top, bottom, glows) {
  const px = new Uint8Array(width * height * 3);
  const [t, b] = [hex(top), hex(bottom)];
  const gl = glows.map((g) => ({ ...g, rgb: hex(g.color) }));
  for (let y = 0; y < height; y++) {
    const v = y / (height - 1);
    for (let x = 0; x < width; x++) {
      let r = t[0] + (b[0] - t[0]) * v, g = t[1] + (b[1] - t[1]) * v, bl = t[2] + (b[2] - t[2]) * v;
      for (const glow of gl) {
        const dx = (x / width - glow.x) / glow.rx, dy = (y / height - glow.y) / glow.ry;
        const w = glow.strength * Math.exp(-(dx * dx + dy * dy));
        r += (glow.rgb[0] - r) * w;
        g += (glow.rgb[1] - g) * w;
        bl += (glow.rgb[2] - bl) * w;
      }
      const i = (y * width + x) * 3;
      px[i] = Math.round(r);
      px[i + 1] = Math.round(g);
      px[i + 2] = Math.round(bl);
    }
  }
  return encodePng(width, height, 3, px);
}

// ---- The mark: a rounded T over a dot, in a 45.34 x 55.9 box --------------------------------
const MARK_W = 45.34, MARK_H = 55.9;
const mark = {
  bar: { x: 0, y: 0, w: 45.34, h: 12.4, r: 6.2 },
  stem: { x: 16.47, y: 6, w: 12.4, h: 34.4, r: 6.2 },
  dot: { cx: 22.67, cy: 49.2, r: 6.7 },
};
function inRoundRect(x, y, { x: rx, y: ry, w, h, r }) {
  const qx = Math.max(rx + r - x, 0, x - (rx + w - r));
  const qy = Math.max(ry + r - y, 0, y - (ry + h - r));
  return x >= rx && x <= rx + w && y >= ry && y <= ry + h && qx * qx + qy * qy <= r * r;
}
const inDot = (x, y, { cx, cy, r }) => (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
const roundRectPath = ({ x, y, w, h, r }) =>
  `M${x + r} ${y}H${x + w - r}A${r} ${r} 0 0 1 ${x + w} ${y + r}V${y + h - r}A${r} ${r} 0 0 1 ${x + w - r} ${y + h}` +
  `H${x + r}A${r} ${r} 0 0 1 ${x} ${y + h - r}V${y + r}A${r} ${r} 0 0 1 ${x + r} ${y}Z`;
const fmt = (n) => Number(n.toFixed(3));
const scaled = (s, k, dx, dy) => Object.fromEntries(Object.entries(s).map(([key, v]) => [key, fmt(key === "x" || key === "cx" ? v * k + dx : key === "y" || key === "cy" ? v * k + dy : v * k)]));

function markSvg({ width, height, viewBox, k, dx, dy, blue, pink, title }) {
  const bar = scaled(mark.bar, k, dx, dy), stem = scaled(mark.stem, k, dx, dy), dot = scaled(mark.dot, k, dx, dy);
  return `<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="${viewBox}">
  <title>${title}</title>
  <path fill="${blue}" d="${roundRectPath(bar)}"/>
  <path fill="${blue}" d="${roundRectPath(stem)}"/>
  <circle fill="${pink}" cx="${dot.cx}" cy="${dot.cy}" r="${dot.r}"/>
</svg>
`;
}

function favicon(size) {
  const px = new Uint8Array(size * size * 4);
  const tile = { x: 0, y: 0, w: size, h: size, r: size * 0.22 };
  const k = (size * 0.62) / MARK_H, dx = (size - MARK_W * k) / 2, dy = (size - MARK_H * k) / 2;
  const colours = { tile: hex("#0b1023"), blue: hex("#2e65fd"), pink: hex("#f03061") };
  const n = 4;
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < n; sy++) {
        for (let sx = 0; sx < n; sx++) {
          const fx = x + (sx + 0.5) / n, fy = y + (sy + 0.5) / n;
          if (!inRoundRect(fx, fy, tile)) continue;
          const mx = (fx - dx) / k, my = (fy - dy) / k;
          const c = inDot(mx, my, mark.dot) ? colours.pink : inRoundRect(mx, my, mark.bar) || inRoundRect(mx, my, mark.stem) ? colours.blue : colours.tile;
          r += c[0]; g += c[1]; b += c[2]; a += 1;
        }
      }
      const i = (y * size + x) * 4;
      if (a > 0) {
        px[i] = Math.round(r / a);
        px[i + 1] = Math.round(g / a);
        px[i + 2] = Math.round(b / a);
      }
      px[i + 3] = Math.round((a / (n * n)) * 255);
    }
  }
  return encodePng(size, size, 4, px);
}

function write(rel, data) {
  const file = path.join(root, rel);
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, data);
  console.log(`${rel}: ${data.length} bytes`);
}

write("public/backgrounds/bg-song.png", background(1536, 1024, "#0b1a4a", "#05081c", [
  { x: 0.2, y: 0.15, rx: 0.35, ry: 0.4, color: "#2e65fd", strength: 0.55 },
  { x: 0.85, y: 0.9, rx: 0.4, ry: 0.45, color: "#7a2a8f", strength: 0.45 },
]));
write("public/backgrounds/bg-song-body.png", background(1536, 1024, "#081236", "#030611", [
  { x: 0.5, y: 0.0, rx: 0.6, ry: 0.35, color: "#1d3fa8", strength: 0.4 },
  { x: 0.5, y: 1.05, rx: 0.7, ry: 0.3, color: "#1a1450", strength: 0.5 },
]));
write("public/backgrounds/bg-bible.png", background(1536, 1024, "#2a1608", "#0d0703", [
  { x: 0.75, y: 0.2, rx: 0.35, ry: 0.4, color: "#b37a2e", strength: 0.45 },
  { x: 0.15, y: 0.95, rx: 0.45, ry: 0.35, color: "#5a2a12", strength: 0.5 },
]));
write("public/favicon.png", favicon(512));
write("public/tessivo-logo.svg", markSvg({
  width: "896pt", height: "896pt", viewBox: "0 0 896 896", k: 700 / MARK_H, dx: (896 - MARK_W * (700 / MARK_H)) / 2, dy: 98,
  blue: "#ffffff", pink: "#ffffff", title: "Tessivo",
}));
write("assets/tessivo-logo.svg", markSvg({
  width: "45.34", height: "55.9", viewBox: "0 0 45.34 55.9", k: 1, dx: 0, dy: 0,
  blue: "#2e65fd", pink: "#f03061", title: "Tessivo",
}));
