// Prints (never asserts) what a Bible module costs the console: the memory of all the program's
// processes once the console is idle with the Bible tab never opened, then after opening it (the
// module of the version shown is loaded then), in the same session; medians and p95 over runs.
//   bash scripts/with-display.sh node bench/bible_memory.mjs [runs]
import fs from 'node:fs';
import { processTree, startSession } from '../tests/e2e/harness.mjs';

const runs = Number(process.argv[2] || 5);
const settle = (ms) => new Promise((r) => setTimeout(r, ms));

function pssMiB(pid) {
  let kib = 0;
  for (const p of processTree(pid)) {
    try {
      kib += Number(/^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'))[1]);
    } catch (_) {}
  }
  return kib / 1024;
}

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
  return `median ${at(0.5).toFixed(1)} MiB, p95 ${at(0.95).toFixed(1)} MiB`;
}

const closed = [];
const opened = [];
for (let i = 0; i < runs; i++) {
  const s = await startSession();
  try {
    await s.waitForOutput('Icon set successfully on main window', 20000);
    await s.run(`
      for (let i = 0; i < 200 && !document.querySelector('[data-testid="nav-bible"]'); i++) await new Promise((r) => setTimeout(r, 50));`);
    await settle(3000);
    const { pid } = await s.run(`return window.__TESSIVO__.invoke('plugin:e2e|process')`);
    closed.push(pssMiB(pid));
    await s.run(`document.querySelector('[data-testid="nav-bible"]').click();
      for (let i = 0; i < 400 && !document.querySelector('[data-testid="bible-books"]'); i++) await new Promise((r) => setTimeout(r, 50));`);
    await settle(3000);
    opened.push(pssMiB(pid));
  } finally {
    await s.close();
    s.home.remove();
  }
}
console.log(`PSS, console idle, Bible tab never opened: ${stats(closed)} over ${runs} runs`);
console.log(`PSS, same sessions after opening the Bible tab: ${stats(opened)}`);
console.log(`difference (the module and the book list drawn): ${stats(opened.map((v, i) => v - closed[i]))}`);
