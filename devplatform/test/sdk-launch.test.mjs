import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { LINUX_NATIVE_KEY, WINDOWS_NATIVE_KEY, stampSdkLibrary } from '../lib/sdk-runtime.mjs';
import { decodeJwt, startPlatform } from '../test-support/helpers.mjs';

let p;
before(async () => {
  p = await startPlatform();
});
after(() => p.stop());

describe('SDK runtime release', () => {
  test('descriptor, files and a token signed for the runtime', async () => {
    const latest = (await p.api('GET', '/releases/sdk-runtime/latest.json')).json;
    assert.match(latest.version, /^\d{1,5}\.\d{1,5}\.\d{1,5}$/);
    assert.deepEqual(
      Object.keys(latest.files).sort(),
      ['core.gd', LINUX_NATIVE_KEY, WINDOWS_NATIVE_KEY, 'overlay.gd'].sort(),
    );
    for (const [name, digest] of Object.entries(latest.files)) {
      const r = await fetch(`${p.origin}/releases/sdk-runtime/${latest.version}/${name}`);
      assert.equal(r.status, 200, name);
      assert.equal(
        crypto
          .createHash('sha256')
          .update(Buffer.from(await r.arrayBuffer()))
          .digest('hex'),
        digest,
      );
    }
    const { header, claims, valid } = decodeJwt(latest.token);
    assert.ok(valid);
    assert.equal(header.alg, 'EdDSA');
    assert.equal(claims.typ, 'sdk_runtime');
    assert.equal(claims.aud, 'sdk');
    assert.match(claims.iss, /^[a-z]{7}$/);
    for (const key of [LINUX_NATIVE_KEY, WINDOWS_NATIVE_KEY]) assert.equal(claims.files[key], latest.files[key], key);
    assert.ok(claims.exp > claims.iat && claims.iat === Math.floor(p.clock.ms / 1000));
    assert.equal((await fetch(`${p.origin}/releases/sdk-runtime/0.0.1/core.gd`)).status, 404);
  });

  test('the Linux library reports the version of the release it was stamped for', () => {
    const slot = (text) =>
      Buffer.concat([
        Buffer.from('PELMORAN-SDK-RUNTIME-VERSION-->:'),
        Buffer.from(text),
        Buffer.alloc(64 - text.length),
      ]);
    const template = Buffer.concat([Buffer.from('\x7fELF head'), slot('unstamped'), Buffer.from('tail')]);
    const cases = [
      ['1.0.7', Buffer.concat([Buffer.from('\x7fELF head'), slot('1.0.7'), Buffer.from('tail')])],
      ['01.002.12345', Buffer.concat([Buffer.from('\x7fELF head'), slot('01.002.12345'), Buffer.from('tail')])],
    ];
    for (const [version, want] of cases) assert.deepEqual(stampSdkLibrary(template, version), want, version);
    assert.equal(stampSdkLibrary(Buffer.from('no slot'), '1.0.0'), null);
    assert.equal(stampSdkLibrary(Buffer.concat([template, template]), '1.0.0'), null, 'two slots');
    assert.equal(stampSdkLibrary(template, '9'.repeat(64)), null, 'longer than the slot');
  });

  test('switched off, the descriptor answers 404', async () => {
    await p.api('POST', '/__test/sdk-release', { body: { enabled: false } });
    assert.equal((await p.api('GET', '/releases/sdk-runtime/latest.json')).status, 404);
    const again = await p.api('POST', '/__test/sdk-release', { body: { version: '2.0.0' } });
    assert.equal(again.json.version, '2.0.0');
    assert.equal((await p.api('GET', '/releases/sdk-runtime/latest.json')).json.version, '2.0.0');
  });
});

describe('launch tickets', () => {
  test('a verified owner gets a signed ticket naming the player and the game', async () => {
    const { access_token: token } = await p.login('alice');
    const r = await p.api('POST', '/v1/games/pelmoran-demo/launch', {
      token,
      body: { branch: 'stable', device_id: 'dev-0123456789abcdef0123456789abcdef', platform: 'linux-x64' },
    });
    assert.equal(r.status, 200);
    assert.equal(r.json.api_url, p.origin);
    const { claims, valid } = decodeJwt(r.json.ticket);
    assert.ok(valid);
    assert.equal(claims.aud, 'pelmoran-demo');
    assert.equal(claims.username, 'alice');
    assert.equal(claims.game_title, 'Pelmoran Demo');
    assert.equal(claims.device_id, 'dev-0123456789abcdef0123456789abcdef');
  });

  test('refusals: unverified e-mail, not owned, unknown game', async () => {
    const bob = (await p.login('bob')).access_token;
    const alice = (await p.login('alice')).access_token;
    const body = { branch: 'stable', device_id: 'dev-1', platform: 'linux-x64' };
    const cases = [
      [bob, 'pelmoran-demo', 403, 'email_not_verified'],
      [alice, 'star-courier', 403, 'not_owned'],
      [alice, 'no-such-game', 404, 'game_not_found'],
    ];
    for (const [token, slug, status, code] of cases) {
      const r = await p.api('POST', `/v1/games/${slug}/launch`, { token, body });
      assert.equal(r.status, status, slug);
      assert.equal(r.json.error, code);
    }
  });

  test('the key set publishes the pinned key', async () => {
    const jwks = (await p.api('GET', '/v1/.well-known/jwks.json')).json;
    const { PUBLIC_KEY_B64URL } = await import('../test-support/helpers.mjs');
    assert.equal(jwks.keys[0].x, PUBLIC_KEY_B64URL);
  });
});
