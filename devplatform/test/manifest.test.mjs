import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { DEFAULT_KEY } from '../lib/app.mjs';
import { loadPrivateKey, signedPayload, signManifest } from '../lib/manifest.mjs';
import { startPlatform, verifyEd25519 } from '../test-support/helpers.mjs';

const base = {
  game: 'demo',
  branch: 'stable',
  build_id: 'b1',
  version: '1.0',
  executable: 'bin/game',
  args: [],
  total_size: 3,
  files: [{ path: 'a.txt', size: 3, sha256: 'ab'.repeat(32) }],
};

describe('signed bytes', () => {
  test('exact bytes for fixed manifests', () => {
    const cases = [
      [
        { ...base, args: undefined, files: [] },
        '{"args":[],"build":"b1","executable":"bin/game","files":[],"game":"demo","version":"1.0"}',
      ],
      [
        { ...base, args: ['--x', 'y z'] },
        `{"args":["--x","y z"],"build":"b1","executable":"bin/game","files":[{"path":"a.txt","sha256":"${'ab'.repeat(32)}","size":3}],"game":"demo","version":"1.0"}`,
      ],
      // Escapes: quote, backslash, short controls, other controls as \u00xx; "/", DEL and non-ASCII raw.
      [
        {
          ...base,
          files: [{ path: 'д/"q"\\\b\t\n\f\r\u0001\u001f\u007f/é😀', size: 18446744073709551615n, sha256: 'x' }],
        },
        '{"args":[],"build":"b1","executable":"bin/game","files":[{"path":"д/\\"q\\"\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\u007f/é😀","sha256":"x","size":18446744073709551615}],"game":"demo","version":"1.0"}',
      ],
    ];
    for (const [manifest, expected] of cases) {
      assert.equal(signedPayload(manifest).toString('utf8'), expected);
      assert.deepEqual(signedPayload(manifest), Buffer.from(expected, 'utf8'));
    }
  });

  test('refuses what has no exact form', () => {
    assert.throws(() => signedPayload({ ...base, files: [{ path: 'a', size: -1, sha256: 'x' }] }));
    assert.throws(() => signedPayload({ ...base, files: [{ path: 'a', size: 1.5, sha256: 'x' }] }));
    assert.throws(() => signedPayload({ ...base, game: 'bad\ud800' }));
  });

  test('the signature covers the signed members only', () => {
    const signed = signManifest(base, loadPrivateKey(fs.readFileSync(DEFAULT_KEY, 'utf8')));
    assert.match(signed.signature, /^[A-Za-z0-9_-]{86}$/);
    const payload = (m) => signedPayload(m);
    assert.ok(verifyEd25519(payload(signed), signed.signature));
    for (const change of [{ branch: 'beta' }, { total_size: 99 }, { cdn: { base: 'x', query: '', expires: 1 } }]) {
      assert.ok(verifyEd25519(payload({ ...signed, ...change }), signed.signature), JSON.stringify(change));
    }
    for (const change of [
      { game: 'other' },
      { build_id: 'b2' },
      { version: '1.1' },
      { executable: 'x' },
      { args: ['-a'] },
      { files: [{ ...base.files[0], size: 4 }] },
    ]) {
      assert.ok(!verifyEd25519(payload({ ...signed, ...change }), signed.signature), JSON.stringify(change));
    }
  });
});

describe('manifests and the CDN', () => {
  let p;
  let token;
  before(async () => {
    p = await startPlatform({ linkTtlSeconds: 120 });
    token = (await p.login('alice')).access_token;
  });
  after(() => p.stop());

  const manifest = async (slug = 'pelmoran-demo', branch = 'stable', platform = 'linux-x64') =>
    p.api('GET', `/v1/games/${slug}/branches/${branch}/manifest?platform=${platform}`, { token });
  const fileUrl = (m, f) => `${m.cdn.base}/${f.sha256.slice(0, 2)}/${f.sha256}?${m.cdn.query}`;

  // Built here from JSON.stringify, independently of the platform's writer (ASCII and
  // BMP-only texts escape the same way in both).
  const independentPayload = (m) =>
    JSON.stringify({
      args: m.args,
      build: m.build_id,
      executable: m.executable,
      files: m.files.map((f) => ({ path: f.path, sha256: f.sha256, size: f.size })),
      game: m.game,
      version: m.version,
    });

  test('a fetched manifest verifies against the pinned public key', async () => {
    const r = await manifest();
    assert.equal(r.status, 200);
    const m = r.json;
    assert.equal(m.game, 'pelmoran-demo');
    assert.equal(
      m.total_size,
      m.files.reduce((n, f) => n + f.size, 0),
    );
    assert.ok(
      m.files.some((f) => /[^\x00-\x7f]/.test(f.path)),
      'a non-ASCII path is part of the fixture',
    );
    assert.ok(verifyEd25519(Buffer.from(independentPayload(m), 'utf8'), m.signature));
    assert.equal(m.cdn.expires, Math.floor(p.clock.ms / 1000) + 120);
  });

  test('refusals: not owned, unknown branch, no build for the platform, tester-only branch', async () => {
    const bob = (await p.login('bob')).access_token;
    const cases = [
      ['moth-lantern', 'stable', 'linux-x64', bob, 403, 'not_owned'],
      ['pelmoran-demo', 'nightly', 'linux-x64', token, 404, 'branch_not_found'],
      ['pelmoran-demo', 'beta', 'windows-x64', token, 404, 'no_build'],
      ['pelmoran-demo', 'beta', 'linux-x64', bob, 404, 'branch_not_found'],
    ];
    for (const [slug, branch, platform, t, status, code] of cases) {
      const r = await p.api('GET', `/v1/games/${slug}/branches/${branch}/manifest?platform=${platform}`, { token: t });
      assert.equal(r.status, status, `${slug}/${branch}/${platform}`);
      assert.equal(r.json.error, code);
    }
  });

  test('files download whole and by range', async () => {
    const m = (await manifest()).json;
    const big = m.files.reduce((a, f) => (f.size > a.size ? f : a));
    const whole = await fetch(fileUrl(m, big));
    assert.equal(whole.status, 200);
    const body = Buffer.from(await whole.arrayBuffer());
    assert.equal(crypto.createHash('sha256').update(body).digest('hex'), big.sha256);

    const cases = [
      ['bytes=1000-', 206, `bytes 1000-${big.size - 1}/${big.size}`, body.subarray(1000)],
      ['bytes=0-99', 206, `bytes 0-99/${big.size}`, body.subarray(0, 100)],
      ['bytes=-10', 206, `bytes ${big.size - 10}-${big.size - 1}/${big.size}`, body.subarray(big.size - 10)],
      [`bytes=${big.size}-`, 416, `bytes */${big.size}`, Buffer.alloc(0)],
    ];
    for (const [range, status, contentRange, expected] of cases) {
      const r = await fetch(fileUrl(m, big), { headers: { range } });
      assert.equal(r.status, status, range);
      assert.equal(r.headers.get('content-range'), contentRange);
      assert.deepEqual(Buffer.from(await r.arrayBuffer()), expected);
    }
  });

  test('links expire; tampered or foreign links are refused', async () => {
    const m = (await manifest()).json;
    const f = m.files[0];
    const other = m.files.find((x) => x.sha256 !== f.sha256);
    assert.equal((await fetch(fileUrl(m, f))).status, 200);
    const tampered = fileUrl(m, f).replace(/expires=(\d+)/, (_, n) => `expires=${Number(n) + 1000}`);
    assert.equal((await fetch(tampered)).status, 403);
    const wrongPrefix = `${m.cdn.base}/zz/${f.sha256}?${m.cdn.query}`;
    assert.equal((await fetch(wrongPrefix)).status, 404);
    const notInBuild = `${m.cdn.base}/${'00'}/${'0'.repeat(64)}?${m.cdn.query}`;
    assert.equal((await fetch(notInBuild)).status, 404);

    p.advance(121);
    const expired = await fetch(fileUrl(m, other));
    assert.equal(expired.status, 410);
    // A fresh manifest carries fresh links for the same signature.
    const again = (await manifest()).json;
    assert.equal(again.signature, m.signature);
    assert.equal((await fetch(fileUrl(again, other))).status, 200);
  });
});

test("the demo's description names a size above the one its page shows beside it, whatever its program weighs", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pelmoran-demo-size-'));
  try {
    for (const mib of [0, 3]) {
      const program = path.join(dir, `program-${mib}`);
      fs.writeFileSync(program, Buffer.alloc(mib * 1024 * 1024 + 1000));
      const p = await startPlatform({ demoBinary: program });
      try {
        const demo = (await p.api('GET', '/v1/games/pelmoran-demo?platform=linux-x64')).json;
        const size = demo.branches.find((b) => b.name === 'stable').build.size;
        const said = Number(/меньше (\d+) МБ/.exec(demo.description)?.[1]);
        assert.ok(said * 1024 * 1024 > size, `«меньше ${said} МБ» for ${size} bytes`);
      } finally {
        await p.stop();
      }
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
