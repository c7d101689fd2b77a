#!/usr/bin/env python3
"""Makes a game build for the install benchmarks: N files of random bytes, placed as an installed
game folder (--game) and/or as a content network tree {ab}/{sha256} (--cdn), and a manifest
signed with a fresh Ed25519 key by the openssl command line (--out: manifest.json, key.b64url).
"""
import argparse
import base64
import hashlib
import json
import os
import subprocess


def b64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).decode().rstrip("=")


def main() -> None:
    p = argparse.ArgumentParser()
    p.add_argument("--out", required=True)
    p.add_argument("--files", type=int, required=True)
    p.add_argument("--size", type=int, required=True)
    p.add_argument("--game")
    p.add_argument("--cdn")
    p.add_argument("--base", default="")
    a = p.parse_args()
    os.makedirs(a.out, exist_ok=True)

    entries = []
    for i in range(a.files):
        path = f"d{i // 100:04d}/f{i:06d}.bin"
        data = os.urandom(a.size) if a.size <= (64 << 20) else None
        h = hashlib.sha256()
        targets = []
        if a.game:
            targets.append(os.path.join(a.game, path))
        tmp = None
        if a.cdn:
            tmp = os.path.join(a.cdn, f"tmp-{i}")
            targets.append(tmp)
        handles = []
        for t in targets:
            os.makedirs(os.path.dirname(t), exist_ok=True)
            handles.append(open(t, "wb"))
        if data is not None:
            h.update(data)
            for f in handles:
                f.write(data)
        else:  # large files in pieces
            left = a.size
            while left:
                chunk = os.urandom(min(left, 16 << 20))
                h.update(chunk)
                for f in handles:
                    f.write(chunk)
                left -= len(chunk)
        for f in handles:
            f.close()
        key = h.hexdigest()
        if tmp:
            dest = os.path.join(a.cdn, key[:2], key)
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            os.replace(tmp, dest)
        entries.append({"path": path, "size": a.size, "sha256": key})

    manifest = {"game": "bench", "branch": "main", "build_id": "b1", "version": "1", "executable": entries[0]["path"],
                "args": [], "total_size": a.size * a.files, "files": entries}
    payload = json.dumps({"args": [], "build": "b1", "executable": manifest["executable"],
                          "files": [{"path": e["path"], "sha256": e["sha256"], "size": e["size"]} for e in entries],
                          "game": "bench", "version": "1"}, separators=(",", ":"), ensure_ascii=False).encode()
    key_pem = os.path.join(a.out, "key.pem")
    subprocess.run(["openssl", "genpkey", "-algorithm", "ed25519", "-out", key_pem], check=True)
    with open(os.path.join(a.out, "payload"), "wb") as f:
        f.write(payload)
    sig = subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", key_pem, "-rawin", "-in",
                          os.path.join(a.out, "payload")], check=True, capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-in", key_pem, "-pubout", "-outform", "DER"], check=True,
                         capture_output=True).stdout
    manifest["signature"] = b64url(sig)
    if a.base:
        manifest["cdn"] = {"base": a.base, "query": "sig=bench", "expires": 0}
    with open(os.path.join(a.out, "manifest.json"), "w") as f:
        json.dump(manifest, f)
    with open(os.path.join(a.out, "key.b64url"), "w") as f:
        f.write(b64url(der[-32:]))


if __name__ == "__main__":
    main()
