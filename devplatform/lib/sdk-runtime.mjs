// The SDK runtime release: descriptor, files and the signed release token.
import crypto from 'node:crypto';
import { notFound } from './http.mjs';
import { ISSUER, signJwt } from './jwt.mjs';

// The platform publishes the Windows library under this key and file name on every build.
export const NATIVE_KEY = 'native/windows-x86_64/pelmoran_sdk.dll';
const TOKEN_TTL_S = 365 * 24 * 3600;

const sha256hex = (data) => crypto.createHash('sha256').update(data).digest('hex');

export function makeRelease(ctx, version) {
  const files = {
    'core.gd': Buffer.from(`# Pelmoran SDK core ${version}\nextends Node\n\nconst VERSION := "${version}"\n\nfunc api_url() -> String:\n\treturn OS.get_environment("PELMORAN_API")\n`, 'utf8'),
    'overlay.gd': Buffer.from(`# Pelmoran SDK overlay ${version}\nextends CanvasLayer\n\nfunc _ready() -> void:\n\tvisible = false\n`, 'utf8'),
    [NATIVE_KEY]: Buffer.concat([Buffer.from(`PELMORAN-SDK-PLACEHOLDER ${version}\n`, 'utf8'), crypto.createHash('sha512').update(version).digest()]),
  };
  const digests = Object.fromEntries(Object.entries(files).map(([k, v]) => [k, sha256hex(v)]));
  const iat = Math.floor(ctx.store.now() / 1000);
  const token = signJwt({ iss: ISSUER, typ: 'sdk_runtime', aud: 'sdk', iat, exp: iat + TOKEN_TTL_S, version, files: digests },
    ctx.privateKey, { kid: ctx.keyId });
  return { version, files, digests, token };
}

export function publishSdk(ctx, version = null) {
  const s = ctx.store;
  if (!version) {
    const parts = (s.sdk.current?.version ?? '1.0.0').split('.').map(Number);
    parts[2] += 1;
    version = parts.join('.');
  }
  s.sdk.current = makeRelease(ctx, version);
  s.sdk.enabled = true;
  ctx.hub.broadcast({ type: 'sdk_runtime' });
  return s.sdk.current;
}

export function registerSdkRuntime(router, ctx) {
  const { store } = ctx;
  router.get('/releases/sdk-runtime/latest.json', async () => {
    const rel = store.sdk.enabled && store.sdk.current;
    if (!rel) throw notFound('Релиза SDK нет', 'no_release');
    return { version: rel.version, files: rel.digests, token: rel.token };
  });
  router.get('/releases/sdk-runtime/:version/*', async ({ params, res }) => {
    const rel = store.sdk.enabled && store.sdk.current;
    const data = rel && rel.version === params.version ? rel.files[params.rest] : undefined;
    if (!data) throw notFound('Файл не найден');
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': data.length, 'Cache-Control': 'no-store' });
    res.end(data);
    return ctx.HANDLED;
  });
}
