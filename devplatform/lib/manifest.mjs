// Build manifests: the exact bytes the platform signs, and the signing itself.
// The launcher rebuilds the same bytes to verify, so every byte here is contract:
// member order, compactness, number form and string escaping must not drift.
import crypto from 'node:crypto';

// Escapes like the install state file: quote and backslash, the five short control
// escapes, other controls as \u00xx (lower-case hex); everything else, "/" and 0x7F
// and non-ASCII included, goes out as its UTF-8 bytes unchanged.
export function jsonString(text) {
  if (typeof text !== 'string') throw new TypeError('expected a string');
  let out = '"';
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0xd800 && c <= 0xdfff) {
      // A lone surrogate has no UTF-8 form; a pair is copied whole.
      const next = text.charCodeAt(i + 1);
      if (c <= 0xdbff && next >= 0xdc00 && next <= 0xdfff) {
        out += text[i] + text[i + 1];
        i++;
        continue;
      }
      throw new TypeError('string holds a lone surrogate');
    }
    switch (c) {
      case 0x22:
        out += '\\"';
        break;
      case 0x5c:
        out += '\\\\';
        break;
      case 0x08:
        out += '\\b';
        break;
      case 0x09:
        out += '\\t';
        break;
      case 0x0a:
        out += '\\n';
        break;
      case 0x0c:
        out += '\\f';
        break;
      case 0x0d:
        out += '\\r';
        break;
      default:
        out += c < 0x20 ? '\\u00' + c.toString(16).padStart(2, '0') : text[i];
    }
  }
  return out + '"';
}

// Plain decimal digits of an unsigned 64-bit value (number or bigint).
export function jsonUnsigned(value) {
  if (typeof value === 'bigint') {
    if (value < 0n || value > 0xffffffffffffffffn) throw new RangeError('size out of range');
    return value.toString(10);
  }
  if (!Number.isSafeInteger(value) || value < 0) throw new RangeError('size must be a non-negative integer');
  return String(value);
}

// The signed bytes: {"args":[..],"build":..,"executable":..,"files":[{"path","sha256","size"}..],"game":..,"version":..}
export function signedPayload(manifest) {
  const args = (manifest.args ?? []).map(jsonString).join(',');
  const files = manifest.files
    .map((f) => `{"path":${jsonString(f.path)},"sha256":${jsonString(f.sha256)},"size":${jsonUnsigned(f.size)}}`)
    .join(',');
  const text =
    `{"args":[${args}]` +
    `,"build":${jsonString(manifest.build_id)}` +
    `,"executable":${jsonString(manifest.executable)}` +
    `,"files":[${files}]` +
    `,"game":${jsonString(manifest.game)}` +
    `,"version":${jsonString(manifest.version)}}`;
  return Buffer.from(text, 'utf8');
}

export function base64url(bytes) {
  return Buffer.from(bytes).toString('base64url');
}

export function loadPrivateKey(pemText) {
  const key = crypto.createPrivateKey(pemText);
  if (key.asymmetricKeyType !== 'ed25519') throw new Error('platform key must be Ed25519');
  return key;
}

// The public key as the launcher pins it: 32 raw bytes in base64url (43 characters).
export function publicKeyB64url(privateKey) {
  const jwk = crypto.createPublicKey(privateKey).export({ format: 'jwk' });
  return jwk.x;
}

// Returns a copy of the manifest with its `signature` member set.
export function signManifest(manifest, privateKey) {
  const signature = crypto.sign(null, signedPayload(manifest), privateKey);
  return { ...manifest, signature: base64url(signature) };
}
