// The demo game program against a stand-in of the launcher's hand-off endpoint, with the SDK
// library of the platform's release beside it. Skipped until the targets pelmoran-demo-game and
// pelmoran_sdk have been built.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { DEFAULT_DEMO_BINARY, DEFAULT_SDK_LIBRARY } from '../lib/app.mjs';
import { LINUX_NATIVE_KEY, stampSdkLibrary } from '../lib/sdk-runtime.mjs';
import { DEMO_OWN_SDK_VERSION } from '../lib/seed.mjs';
import { startPlatform } from '../test-support/helpers.mjs';

const binary = process.env.PELMORAN_DEMO_GAME ?? DEFAULT_DEMO_BINARY;
const sdkLibrary = process.env.PELMORAN_SDK_LIBRARY ?? DEFAULT_SDK_LIBRARY;
const built = fs.existsSync(binary) && fs.existsSync(sdkLibrary);
let p;
let dir;
before(async () => {
  if (!built) return;
  p = await startPlatform({ demoBinary: binary, sdkLibrary });
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pelmoran-demo-'));
});
after(() => {
  p?.stop();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

test(
  "the demo build carries the program, which shows the ticket's player and the version of the SDK library beside it",
  { skip: !built && 'demo game or SDK library not built' },
  async () => {
    const { access_token: token } = await p.login('alice');
    const m = (await p.api('GET', '/v1/games/pelmoran-demo/branches/stable/manifest?platform=linux-x64', { token }))
      .json;
    const exe = m.files.find((f) => f.path === m.executable);
    assert.equal(exe.sha256, crypto.createHash('sha256').update(fs.readFileSync(binary)).digest('hex'));

    const deviceId = `dev-${'ab'.repeat(16)}`;
    const launch = (
      await p.api('POST', '/v1/games/pelmoran-demo/launch', {
        token,
        body: { branch: 'stable', device_id: deviceId, platform: 'linux-x64' },
      })
    ).json;
    const path = `/${'T'.repeat(40)}`;
    const body = JSON.stringify({
      api_url: launch.api_url,
      device_id: deviceId,
      game: 'pelmoran-demo',
      ticket: launch.ticket,
    });
    const handoff = http.createServer((req, res) => {
      if (req.url !== path) return res.writeHead(404).end();
      res.writeHead(200, { 'content-type': 'application/json' }).end(body);
    });
    await new Promise((r) => handoff.listen(0, '127.0.0.1', r));
    try {
      const env = {
        ...process.env,
        PELMORAN_HANDOFF: `127.0.0.1:${handoff.address().port}${path}`,
        PELMORAN_API: launch.api_url,
        PELMORAN_GAME: 'pelmoran-demo',
      };
      delete env.PELMORAN_SDK_RUNTIME;
      // The program runs from a game folder of its own, with whatever library lies beside it.
      fs.mkdirSync(`${dir}/bin`);
      fs.copyFileSync(binary, `${dir}/bin/pelmoran-demo-game`);
      const run = () =>
        new Promise((resolve, reject) => {
          execFile(`${dir}/bin/pelmoran-demo-game`, ['--headless'], { env, timeout: 20_000 }, (err, stdout) =>
            err ? reject(err) : resolve(stdout),
          );
        });

      const out = await run();
      assert.match(out, /^title: Pelmoran Demo$/m);
      assert.match(out, /^player: Алиса \(alice\)$/m);
      assert.match(out, /signature valid/);
      assert.match(out, new RegExp(`^device_id: ${deviceId}$`, 'm'));
      assert.match(out, /^sdk_library: not loaded: .*libpelmoran_sdk\.so/m);
      assert.ok(!out.includes(launch.ticket), 'the ticket is never printed');

      const latest = (await p.api('GET', '/releases/sdk-runtime/latest.json')).json;
      const release = Buffer.from(
        await (await fetch(`${p.origin}/releases/sdk-runtime/${latest.version}/${LINUX_NATIVE_KEY}`)).arrayBuffer(),
      );
      const own = stampSdkLibrary(fs.readFileSync(sdkLibrary), DEMO_OWN_SDK_VERSION);
      const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
      assert.equal(
        m.files.find((f) => f.path === 'bin/libpelmoran_sdk.so')?.sha256,
        sha(own),
        'the demo ships its own library',
      );
      for (const [bytes, version] of [
        [own, DEMO_OWN_SDK_VERSION],
        [release, latest.version],
      ]) {
        fs.writeFileSync(`${dir}/bin/libpelmoran_sdk.so`, bytes);
        assert.match(await run(), new RegExp(`^sdk_library: ${version.replace(/\./g, '\\.')}$`, 'm'));
      }
    } finally {
      handoff.close();
    }
  },
);

test(
  "every catalogue game with a Linux build plays: the program under the game's own title, over its own picture",
  { skip: !built && 'demo game or SDK library not built' },
  async () => {
    const owner = {};
    for (const name of ['alice', 'carol']) {
      const { access_token: token } = await p.login(name);
      for (const g of (await p.api('GET', '/v1/library', { token })).json) owner[g.slug] ??= token;
    }
    const games = (await p.api('GET', '/v1/games')).json;
    let played = 0;
    for (const game of games) {
      const stable = (await p.api('GET', `/v1/games/${game.slug}`)).json.branches.find((b) => b.name === 'stable');
      if (!stable?.platforms.includes('linux-x64')) continue;
      const token = owner[game.slug];
      assert.ok(token, `nobody seeded owns ${game.slug}`);
      const r = await p.api('GET', `/v1/games/${game.slug}/branches/stable/manifest?platform=linux-x64`, { token });
      assert.equal(r.status, 200, game.slug);
      // The build as the launcher puts it on disk.
      const m = r.json;
      const folder = fs.mkdtempSync(path.join(dir, `${game.slug}-`));
      for (const f of m.files) {
        const data = Buffer.from(
          await (await fetch(`${m.cdn.base}/${f.sha256.slice(0, 2)}/${f.sha256}?${m.cdn.query}`)).arrayBuffer(),
        );
        fs.mkdirSync(path.dirname(`${folder}/${f.path}`), { recursive: true });
        fs.writeFileSync(`${folder}/${f.path}`, data, { mode: f.path === m.executable ? 0o755 : 0o644 });
      }
      const deviceId = `dev-${'cd'.repeat(16)}`;
      const launch = (
        await p.api('POST', `/v1/games/${game.slug}/launch`, {
          token,
          body: { branch: 'stable', device_id: deviceId, platform: 'linux-x64' },
        })
      ).json;
      const out = await withHandoff(
        { api_url: launch.api_url, device_id: deviceId, game: game.slug, ticket: launch.ticket },
        (env) =>
          new Promise((resolve, reject) => {
            execFile(
              `${folder}/${m.executable}`,
              [...m.args, '--headless'],
              { env: { ...env, PELMORAN_API: launch.api_url, PELMORAN_GAME: game.slug }, timeout: 20_000 },
              (err, stdout) => (err ? reject(new Error(`${game.slug}: ${err.message}\n${stdout}`)) : resolve(stdout)),
            );
          }),
      );
      assert.match(out, new RegExp(`^title: ${game.title}$`, 'm'), game.slug);
      assert.match(out, /signature valid/, game.slug);
      assert.match(out, new RegExp(`^art: ${folder}/data/cover\\.svg$`, 'm'), game.slug);
      played++;
    }
    assert.ok(played >= 3, `only ${played} games have a Linux build`);
  },
);

// Serves one hand-off object the way the launcher does, for the time `use` runs.
async function withHandoff(object, use) {
  const token = `/${'H'.repeat(40)}`;
  const server = http.createServer((req, res) => {
    if (req.url !== token) return res.writeHead(404).end();
    res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(object));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  try {
    return await use({ ...process.env, PELMORAN_HANDOFF: `127.0.0.1:${server.address().port}${token}` });
  } finally {
    server.close();
  }
}
