// Compact EdDSA tokens (header.payload.signature, each base64url) signed with the platform key.
import crypto from 'node:crypto';

// Agreed with the launcher's token check: a fixed 7-letter issuer name.
export const ISSUER = 'pelmora';
export const KEY_ID = 'dev-platform-1';

const b64 = (value) => Buffer.from(JSON.stringify(value), 'utf8').toString('base64url');

export function signJwt(claims, privateKey, { kid = KEY_ID } = {}) {
  const head = b64({ alg: 'EdDSA', typ: 'JWT', kid });
  const body = b64(claims);
  const signature = crypto.sign(null, Buffer.from(`${head}.${body}`, 'ascii'), privateKey);
  return `${head}.${body}.${signature.toString('base64url')}`;
}

// Reads a token this platform issued; null when it is malformed or not ours.
export function verifyJwt(token, publicKey) {
  const parts = String(token).split('.');
  if (parts.length !== 3) return null;
  try {
    const ok = crypto.verify(
      null,
      Buffer.from(`${parts[0]}.${parts[1]}`, 'ascii'),
      publicKey,
      Buffer.from(parts[2], 'base64url'),
    );
    if (!ok) return null;
    return JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
  } catch {
    return null;
  }
}
