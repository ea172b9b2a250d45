import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { e2eBinary, tempHome, waitFor, x } from './harness.mjs';

const visibleWindows = (pid) => {
  try {
    return x('xdotool', 'search', '--onlyvisible', '--pid', String(pid), '--name', '^Tessivo$').split('\n').filter(Boolean);
  } catch (_) {
    return [];
  }
};

test('a damaged database is refused with a dialog naming the file, and nothing is touched', async () => {
  const home = tempHome();
  const dbFile = path.join(home.dataDir, 'zorvane.db');
  fs.mkdirSync(home.dataDir, { recursive: true });
  const damaged = 'isto não é um banco de dados';
  fs.writeFileSync(dbFile, damaged);
  let out = '';
  const app = spawn(e2eBinary, [], { env: home.env, stdio: ['ignore', 'pipe', 'pipe'] });
  app.stdout.on('data', (d) => (out += d));
  app.stderr.on('data', (d) => (out += d));
  const exited = new Promise((r) => app.once('exit', (code, signal) => r({ code, signal })));
  try {
    // Only the dialog is on the screen, and the program waits for it.
    const [dialog] = await waitFor(() => {
      const ids = visibleWindows(app.pid);
      return ids.length === 1 && x('xdotool', 'getwindowgeometry', ids[0]).match(/Geometry: (\d+)x/)[1] < 1000 ? ids : null;
    }, 20000, 'the error dialog alone');
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(app.exitCode, null, 'the program waits for the operator');
    x('xdotool', 'windowactivate', '--sync', dialog, 'key', 'Return');
    const end = await exited;
    assert.ok(end.code !== 0, `start-up is still refused (${JSON.stringify(end)})`);
    assert.match(out, /Erro nas migrações: .*file is not a database/);
    assert.equal(fs.readFileSync(dbFile, 'utf8'), damaged, 'the database file is left as it was');
  } finally {
    if (app.exitCode === null && app.signalCode === null) app.kill('SIGKILL');
    home.remove();
  }
});
