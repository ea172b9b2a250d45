// Prints (never asserts) the cost per element of reading a long JSON array, the reader beside the library's own
// `parse`: the first read in a fresh process (what the program meets), and reads 2 to 4 of one process (a heap
// the earlier reads warmed); reading and freeing apart. CPU µs and minor page faults per element, median / p95
// over runs that take turns by size and by reader; instructions per element from one run under callgrind.
//   JSON_READ_RUNS=15 taskset -c 0-3 node bench/json_read.mjs [--no-callgrind]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { buildDir } from '../tests/e2e/harness.mjs';

const RUNS = Number(process.env.JSON_READ_RUNS || 15);
const WARM_READS = 4;
const binary = path.join(buildDir, 'bench_json_read');
const cases = [
  ...[5000, 200000, 3000000].map((n) => ({ shape: 'empty', n })),
  ...[5000, 40000, 200000].map((n) => ({ shape: 'songs', n })),
];
const readers = ['reader', 'library'];

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const stat = (values, digits) => `${quantile(values, 0.5).toFixed(digits)} / ${quantile(values, 0.95).toFixed(digits)}`;

const run = (reader, c, reads) =>
  execFileSync(binary, [reader, c.shape, String(c.n), String(reads)], { encoding: 'utf8' })
    .trim()
    .split('\n')
    .map((line) => {
      const f = line.split(' ');
      return { cpu: Number(f[3]) / c.n, faults: Number(f[5]) / c.n, freeCpu: Number(f[7]) / c.n, freeFaults: Number(f[9]) / c.n };
    });

// Instructions of read 1 and of read 2 (and of their freeing), from callgrind's dumps in the order written.
const instructions = (reader, c) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'json-read-'));
  try {
    execFileSync('valgrind', ['--tool=callgrind', '--collect-atstart=yes', `--callgrind-out-file=${dir}/out`, binary, reader, c.shape, String(c.n), '2'], {
      stdio: 'ignore',
    });
    const totals = fs
      .readdirSync(dir)
      .filter((f) => /^out\.\d+$/.test(f))
      .sort((a, b) => Number(a.split('.')[1]) - Number(b.split('.')[1]))
      .map((f) => Number(/^summary: (\d+)/m.exec(fs.readFileSync(path.join(dir, f), 'utf8'))[1]) / c.n);
    return { read: [totals[0], totals[2]], free: [totals[1], totals[3]] };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
};

const results = new Map();
const cell = (reader, c) => {
  const key = `${reader} ${c.shape} ${c.n}`;
  if (!results.has(key)) results.set(key, { cold: [], warm: [] });
  return results.get(key);
};
for (let r = 0; r < RUNS; r++)
  for (const c of cases)
    for (const reader of r % 2 ? [...readers].reverse() : readers) {
      cell(reader, c).cold.push(run(reader, c, 1)[0]);
      cell(reader, c).warm.push(...run(reader, c, WARM_READS).slice(1));
    }

const withCallgrind = !process.argv.includes('--no-callgrind');
console.log(`per element, median / p95 (${RUNS} fresh processes a cell; warm: reads 2–${WARM_READS} of ${RUNS} more)`);
console.log('case | reader | heap | read CPU µs | read faults | read instr | free CPU µs | free faults | free instr');
for (const c of cases)
  for (const reader of readers) {
    const { cold, warm } = cell(reader, c);
    const instr = withCallgrind ? instructions(reader, c) : null;
    for (const [heap, samples, i] of [
      ['cold', cold, 0],
      ['warm', warm, 1],
    ]) {
      const col = (k, digits) => stat(samples.map((s) => s[k]), digits);
      console.log(
        [`${c.n} ${c.shape === 'empty' ? '{}' : 'songs'}`, reader, heap, col('cpu', 3), col('faults', 4), instr ? instr.read[i].toFixed(0) : '–',
          col('freeCpu', 3), col('freeFaults', 4), instr ? instr.free[i].toFixed(0) : '–'].join(' | '),
      );
    }
  }
