// The demo game program against a stand-in of the launcher's hand-off endpoint.
// Skipped until the target pelmoran-demo-game has been built.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import { DEFAULT_DEMO_BINARY } from '../lib/app.mjs';
import { startPlatform } from '../test-support/helpers.mjs';

const binary = process.env.PELMORAN_DEMO_GAME ?? DEFAULT_DEMO_BINARY;
const built = fs.existsSync(binary);
let p;
before(async () => { if (built) p = await startPlatform({ demoBinary: binary }); });
after(() => p?.stop());

test('the demo build carries the program and the program shows the ticket\'s player', { skip: !built && 'demo game not built' }, async () => {
  const { access_token: token } = await p.login('alice');
  const m = (await p.api('GET', '/v1/games/pelmoran-demo/branches/stable/manifest?platform=linux-x64', { token })).json;
  const exe = m.files.find((f) => f.path === m.executable);
  assert.equal(exe.sha256, crypto.createHash('sha256').update(fs.readFileSync(binary)).digest('hex'));

  const deviceId = `dev-${'ab'.repeat(16)}`;
  const launch = (await p.api('POST', '/v1/games/pelmoran-demo/launch', { token, body: { branch: 'stable', device_id: deviceId, platform: 'linux-x64' } })).json;
  const path = `/${'T'.repeat(40)}`;
  const body = JSON.stringify({ api_url: launch.api_url, device_id: deviceId, game: 'pelmoran-demo', ticket: launch.ticket });
  const handoff = http.createServer((req, res) => {
    if (req.url !== path) return res.writeHead(404).end();
    res.writeHead(200, { 'content-type': 'application/json' }).end(body);
  });
  await new Promise((r) => handoff.listen(0, '127.0.0.1', r));
  try {
    const env = { ...process.env, PELMORAN_HANDOFF: `127.0.0.1:${handoff.address().port}${path}`, PELMORAN_API: launch.api_url, PELMORAN_GAME: 'pelmoran-demo' };
    delete env.PELMORAN_SDK_RUNTIME;
    const out = await new Promise((resolve, reject) => {
      execFile(binary, ['--headless'], { env, timeout: 20_000 }, (err, stdout) => (err ? reject(err) : resolve(stdout)));
    });
    assert.match(out, /^title: Pelmoran Demo$/m);
    assert.match(out, /^player: Алиса \(alice\)$/m);
    assert.match(out, /signature valid/);
    assert.match(out, new RegExp(`^device_id: ${deviceId}$`, 'm'));
    assert.ok(!out.includes(launch.ticket), 'the ticket is never printed');
  } finally {
    handoff.close();
  }
});
