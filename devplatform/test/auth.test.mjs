import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { startPlatform } from '../test-support/helpers.mjs';

let p;
before(async () => {
  p = await startPlatform({ accessTtlSeconds: 600 });
});
after(() => p.stop());

describe('sign-in', () => {
  test('login by user name or e-mail; wrong credentials are refused', async () => {
    const cases = [
      { login: 'alice', password: 'alice-password', status: 200 },
      { login: 'ALICE@pelmoran.test', password: 'alice-password', status: 200 },
      { login: 'alice', password: 'wrong', status: 401 },
      { login: 'nobody', password: 'alice-password', status: 401 },
    ];
    for (const c of cases) {
      const r = await p.api('POST', '/v1/auth/login', { body: { ...c, client: 'launcher', device_id: 'dev-1' } });
      assert.equal(r.status, c.status, `${c.login}/${c.password}`);
      if (c.status === 200) {
        assert.equal(r.json.user.username, 'alice');
        assert.ok(r.json.access_token && r.json.refresh_token);
        assert.equal(r.json.user.email_verified, true);
      } else {
        assert.equal(r.json.error, 'invalid_credentials');
        assert.equal(typeof r.json.message, 'string');
      }
    }
  });

  test('refresh rotates: the old refresh token is refused and its reuse ends the session', async () => {
    const first = await p.login('carol');
    const r1 = await p.api('POST', '/v1/auth/refresh', { body: { refresh_token: first.refresh_token } });
    assert.equal(r1.status, 200);
    assert.notEqual(r1.json.refresh_token, first.refresh_token);
    assert.equal((await p.api('GET', '/v1/users/me', { token: r1.json.access_token })).status, 200);
    // The access token of the rotated pair is gone too.
    assert.equal((await p.api('GET', '/v1/users/me', { token: first.access_token })).json.error, 'invalid_token');

    const reuse = await p.api('POST', '/v1/auth/refresh', { body: { refresh_token: first.refresh_token } });
    assert.equal(reuse.status, 401);
    const after = await p.api('GET', '/v1/users/me', { token: r1.json.access_token });
    assert.equal(after.status, 401);
    assert.equal(after.json.error, 'session_revoked');
    assert.equal(
      (await p.api('POST', '/v1/auth/refresh', { body: { refresh_token: r1.json.refresh_token } })).status,
      401,
    );
  });

  test('an access token expires with the clock: token_expired, then refresh works', async () => {
    const s = await p.login('alice');
    p.advance(601);
    const r = await p.api('GET', '/v1/wallet', { token: s.access_token });
    assert.equal(r.status, 401);
    assert.equal(r.json.error, 'token_expired');
    const fresh = await p.api('POST', '/v1/auth/refresh', { body: { refresh_token: s.refresh_token } });
    assert.equal((await p.api('GET', '/v1/wallet', { token: fresh.json.access_token })).status, 200);
  });

  test('logout revokes the session of the refresh token; without one it still answers', async () => {
    const s = await p.login('alice');
    assert.equal((await p.api('POST', '/v1/auth/logout', { body: { refresh_token: s.refresh_token } })).status, 204);
    assert.equal((await p.api('POST', '/v1/auth/logout', { body: {} })).status, 204);
    assert.equal((await p.api('POST', '/v1/auth/refresh', { body: { refresh_token: s.refresh_token } })).status, 401);
  });

  test('register, verify the e-mail with the mailed code, then launch is allowed', async () => {
    const reg = await p.api('POST', '/v1/auth/register', {
      body: {
        email: 'dora@pelmoran.test',
        username: 'dora_1',
        password: 'dora-password',
        device_id: 'dev-2',
        client: 'launcher',
      },
    });
    assert.equal(reg.status, 200);
    assert.equal(reg.json.user.email_verified, false);
    const token = reg.json.access_token;
    assert.equal(
      (
        await p.api('POST', '/v1/auth/register', {
          body: { email: 'dora@pelmoran.test', username: 'dora_2', password: 'dora-password' },
        })
      ).json.error,
      'email_taken',
    );
    assert.equal(
      (
        await p.api('POST', '/v1/auth/register', {
          body: { email: 'x@pelmoran.test', username: 'no', password: 'dora-password' },
        })
      ).status,
      400,
    );

    await p.api('POST', '/v1/games/pelmoran-demo/claim', { token });
    const refused = await p.api('POST', '/v1/games/pelmoran-demo/launch', {
      token,
      body: { branch: 'stable', device_id: 'dev-2', platform: 'linux-x64' },
    });
    assert.equal(refused.status, 403);
    assert.equal(refused.json.error, 'email_not_verified');

    const { code } = { code: (await p.api('GET', '/__test/mail?to=dora@pelmoran.test')).json.verification };
    assert.match(code, /^\d{6}$/);
    const wrong = code === '000000' ? '111111' : '000000';
    assert.equal((await p.api('POST', '/v1/auth/verify-email', { token, body: { code: wrong } })).status, 400);
    assert.equal((await p.api('POST', '/v1/auth/verify-email', { token, body: { code } })).status, 204);
    assert.equal((await p.api('GET', '/v1/users/me', { token })).json.email_verified, true);
    const ok = await p.api('POST', '/v1/games/pelmoran-demo/launch', {
      token,
      body: { branch: 'stable', device_id: 'dev-2', platform: 'linux-x64' },
    });
    assert.equal(ok.status, 200);
    assert.equal(ok.json.api_url, p.origin);
  });

  test('password reset: code by mail, new password works, old sessions end', async () => {
    const old = await p.login('bob');
    assert.equal(
      (await p.api('POST', '/v1/auth/password/forgot', { body: { email: 'nobody@pelmoran.test' } })).status,
      204,
    );
    assert.equal(
      (await p.api('POST', '/v1/auth/password/forgot', { body: { email: 'bob@pelmoran.test' } })).status,
      204,
    );
    const code = (await p.api('GET', '/__test/mail?to=bob@pelmoran.test')).json.password_reset;
    const reset = await p.api('POST', '/v1/auth/password/reset', {
      body: { email: 'bob@pelmoran.test', code, password: 'bob-new-password' },
    });
    assert.equal(reset.status, 204);
    assert.equal((await p.api('GET', '/v1/users/me', { token: old.access_token })).status, 401);
    await p.login('bob', 'bob-new-password');
    // The code served once.
    assert.equal(
      (
        await p.api('POST', '/v1/auth/password/reset', {
          body: { email: 'bob@pelmoran.test', code, password: 'another-password' },
        })
      ).status,
      400,
    );
  });
});

describe('browser sign-in with PKCE', () => {
  const verifier = crypto.randomBytes(32).toString('base64url');
  const challenge = crypto.createHash('sha256').update(verifier).digest('base64url');

  const authorize = async (form) => {
    const r = await fetch(`${p.origin}/v1/auth/oauth/google/authorize`, {
      method: 'POST',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ code_challenge: challenge, client: 'launcher', ...form }).toString(),
    });
    const html = await r.text();
    return new URL(/href="(pelmoran:\/\/[^"]+)"/.exec(html)[1].replace(/&amp;/g, '&'));
  };

  test('the start page stands in for the provider and needs a challenge', async () => {
    const page = await fetch(`${p.origin}/v1/auth/oauth/google/start?client=launcher&code_challenge=${challenge}`);
    assert.equal(page.status, 200);
    assert.match(page.headers.get('content-type'), /text\/html/);
    assert.equal((await fetch(`${p.origin}/v1/auth/oauth/google/start?client=launcher`)).status, 400);
    assert.equal((await fetch(`${p.origin}/v1/auth/oauth/myspace/start?code_challenge=${challenge}`)).status, 400);
  });

  test('return links carry error codes for refusals', async () => {
    assert.equal((await authorize({ action: 'deny' })).searchParams.get('error'), 'access_denied');
    assert.equal((await authorize({ action: 'no_email' })).searchParams.get('error'), 'email_required');
  });

  test('the code is exchanged once, and only with the matching verifier', async () => {
    const link = await authorize({ action: 'allow', email: 'alice@pelmoran.test' });
    assert.equal(link.protocol, 'pelmoran:');
    const code = link.searchParams.get('code');
    const bad = await p.api('POST', '/v1/auth/oauth/exchange', {
      body: { code, client: 'launcher', device_id: 'dev-3', code_verifier: 'x'.repeat(43) },
    });
    assert.equal(bad.status, 400);
    // A failed attempt used the code up.
    assert.equal(
      (
        await p.api('POST', '/v1/auth/oauth/exchange', {
          body: { code, client: 'launcher', device_id: 'dev-3', code_verifier: verifier },
        })
      ).status,
      400,
    );

    const link2 = await authorize({ action: 'allow', email: '__new', new_email: 'erin@example.test' });
    const ok = await p.api('POST', '/v1/auth/oauth/exchange', {
      body: { code: link2.searchParams.get('code'), client: 'launcher', device_id: 'dev-3', code_verifier: verifier },
    });
    assert.equal(ok.status, 200);
    assert.equal(ok.json.user.email, 'erin@example.test');
    assert.equal(ok.json.user.has_password, false);
  });

  test('hand-off codes are redeemed once', async () => {
    const { code } = (await p.api('POST', '/__test/handoff-code', { body: { user: 'carol' } })).json;
    const r = await p.api('POST', '/v1/auth/handoff/redeem', {
      body: { code, client: 'launcher', device_id: 'dev-4' },
    });
    assert.equal(r.status, 200);
    assert.equal(r.json.user.username, 'carol');
    assert.equal(
      (await p.api('POST', '/v1/auth/handoff/redeem', { body: { code, client: 'launcher', device_id: 'dev-4' } }))
        .status,
      400,
    );
  });
});

describe('transport', () => {
  test('CORS answers the launcher and the loopback preview, nobody else', async () => {
    const cases = [
      ['pelmoran-app://localhost', true],
      ['http://localhost:5173', true],
      ['http://127.0.0.1:4173', true],
      ['http://evil.example', false],
      ['http://localhost.evil.example', false],
    ];
    for (const [origin, allowed] of cases) {
      const pre = await fetch(`${p.origin}/v1/auth/login`, {
        method: 'OPTIONS',
        headers: {
          origin,
          'access-control-request-method': 'POST',
          'access-control-request-headers': 'authorization, content-type',
        },
      });
      assert.equal(pre.headers.get('access-control-allow-origin'), allowed ? origin : null, origin);
      if (allowed) {
        assert.equal(pre.status, 204);
        assert.match(pre.headers.get('access-control-allow-headers'), /Authorization/);
      }
      const get = await fetch(`${p.origin}/v1/games`, { headers: { origin } });
      assert.equal(get.headers.get('access-control-allow-origin'), allowed ? origin : null);
    }
  });

  test('errors are JSON {error, message} with their status', async () => {
    const cases = [
      ['GET', '/v1/nothing-here', 404, 'not_found'],
      ['GET', '/v1/users/me', 401, 'unauthorized'],
      ['DELETE', '/v1/games', 405, 'method_not_allowed'],
    ];
    for (const [method, path, status, code] of cases) {
      const r = await p.api(method, path);
      assert.equal(r.status, status, path);
      assert.match(r.headers.get('content-type'), /application\/json/);
      assert.equal(r.json.error, code);
      assert.equal(typeof r.json.message, 'string');
    }
    const bad = await fetch(`${p.origin}/v1/auth/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: '{oops',
    });
    assert.equal(bad.status, 400);
  });
});
