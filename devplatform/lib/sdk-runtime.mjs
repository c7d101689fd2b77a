// The SDK runtime release: descriptor, files and the signed release token.
import crypto from 'node:crypto';
import { readIfExists } from './games.mjs';
import { notFound } from './http.mjs';
import { ISSUER, signJwt } from './jwt.mjs';

// The native library's key per system: "native/{os}-{arch}/{file}".
export const WINDOWS_NATIVE_KEY = 'native/windows-x86_64/pelmoran_sdk.dll';
export const LINUX_NATIVE_KEY = 'native/linux-x86_64/libpelmoran_sdk.so';
const TOKEN_TTL_S = 365 * 24 * 3600;

const sha256hex = (data) => crypto.createHash('sha256').update(data).digest('hex');

// The built Linux library (devplatform/sdk-library) carries a slot for the version it reports:
// a 32-byte marker, then the NUL-terminated version text, 96 bytes in all.
const SLOT_MARKER = Buffer.from('PELMORAN-SDK-RUNTIME-VERSION-->:', 'ascii');
const SLOT_TEXT_BYTES = 96 - SLOT_MARKER.length;

// A copy of the built library that reports `version`; null when the template has no single slot.
export function stampSdkLibrary(template, version) {
  const at = template.indexOf(SLOT_MARKER);
  const text = Buffer.from(version, 'utf8');
  if (at < 0 || template.indexOf(SLOT_MARKER, at + 1) >= 0 || text.length >= SLOT_TEXT_BYTES) return null;
  const out = Buffer.from(template);
  out.fill(0, at + SLOT_MARKER.length, at + SLOT_MARKER.length + SLOT_TEXT_BYTES);
  text.copy(out, at + SLOT_MARKER.length);
  return out;
}

// The Linux library reporting `version`: the built one when it exists, else a stand-in that no
// loader accepts.
export function linuxSdkLibrary(ctx, version) {
  const template = readIfExists(ctx.options.sdkLibrary);
  return (
    (template && stampSdkLibrary(template, version)) ??
    Buffer.from(`PELMORAN-SDK-PLACEHOLDER ${version}: build the target pelmoran_sdk for the real library\n`, 'utf8')
  );
}

export function makeRelease(ctx, version) {
  const files = {
    'core.gd': Buffer.from(
      `# Pelmoran SDK core ${version}\nextends Node\n\nconst VERSION := "${version}"\n\nfunc api_url() -> String:\n\treturn OS.get_environment("PELMORAN_API")\n`,
      'utf8',
    ),
    'overlay.gd': Buffer.from(
      `# Pelmoran SDK overlay ${version}\nextends CanvasLayer\n\nfunc _ready() -> void:\n\tvisible = false\n`,
      'utf8',
    ),
    [WINDOWS_NATIVE_KEY]: Buffer.concat([
      Buffer.from(`PELMORAN-SDK-PLACEHOLDER ${version}\n`, 'utf8'),
      crypto.createHash('sha512').update(version).digest(),
    ]),
    [LINUX_NATIVE_KEY]: linuxSdkLibrary(ctx, version),
  };
  const digests = Object.fromEntries(Object.entries(files).map(([k, v]) => [k, sha256hex(v)]));
  const iat = Math.floor(ctx.store.now() / 1000);
  const token = signJwt(
    { iss: ISSUER, typ: 'sdk_runtime', aud: 'sdk', iat, exp: iat + TOKEN_TTL_S, version, files: digests },
    ctx.privateKey,
    { kid: ctx.keyId },
  );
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
    res.writeHead(200, {
      'Content-Type': 'application/octet-stream',
      'Content-Length': data.length,
      'Cache-Control': 'no-store',
    });
    res.end(data);
    return ctx.HANDLED;
  });
}
