#!/usr/bin/env python3
"""Each library of ours uses only itself and the libraries that its row of docs/ARCHITECTURE.md's
link table names, seen two ways:
  - its sources include no header of another folder of ours outside the row;
  - no object of its archive needs a symbol that only a library outside the row defines.
The configure-time check and the link table see the links CMake declares; this sees an include or
a call without one, in every object of every library, whether or not a program pulls it in.

    check_library_uses.py SOURCE_DIR NM ARCHIVE...
"""
import re
import shutil
import subprocess
import sys
from collections import defaultdict
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from check_link_table import read_table

OUR_INCLUDE = re.compile(r'^\s*#\s*include\s*"([a-z_]+)/[^"]+"', re.M)
# Folders that are a program, not the folder's library.
PROGRAMS = {"shell/entry/": "pelmoran-launcher"}
# nm's letters for a symbol that an object defines (weak and unique ones too).
DEFINED = set("TDBRVWCiu")


def library_of_folder(folder, rows):
    name = f"pelmoran_{folder}"
    return name if name in rows else None


def library_of_source(rel, rows):
    for prefix, program in PROGRAMS.items():
        if rel.startswith(prefix):
            return program
    top, _, rest = rel.partition("/")
    if not rest or rest.startswith("tests/") or "/tests/" in rest:
        return None
    return library_of_folder(top, rows)


def uses_of(library, rows):
    """The libraries `library` may use: itself and its row."""
    return {library} | {f"pelmoran_{name}" for name in rows[library]}


def include_problems(root, rows):
    problems = []
    for path in sorted(p for ext in ("*.cpp", "*.h") for p in root.rglob(ext)):
        rel = path.relative_to(root).as_posix()
        library = library_of_source(rel, rows)
        if library is None:
            continue
        allowed = uses_of(library, rows)
        text = path.read_text(errors="replace")
        for m in OUR_INCLUDE.finditer(text):
            target = library_of_folder(m.group(1), rows)
            if target and target not in allowed:
                line = text.count("\n", 0, m.start()) + 1
                included = m.group(0).split('"')[1]
                problems.append(f"{rel}:{line}: includes {included} of {target}; "
                                f"{library}'s row names {', '.join(sorted(rows[library])) or 'nothing of ours'}")
    return problems


NM_LINE = re.compile(r"^(?P<archive>[^:]+):(?P<member>[^:]+):\s*(?:[0-9a-f]+\s+)?(?P<kind>[A-Za-z])\s+(?P<symbol>\S+)$")


def read_symbols(nm, archives):
    """Where each symbol is defined (library names) and what each object needs."""
    defined = defaultdict(set)
    needs = defaultdict(set)  # (library, member) -> symbols
    for archive in archives:
        library = Path(archive).name.removeprefix("lib").removesuffix(".a")
        out = subprocess.run([nm, "-A", "-g", archive], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            m = NM_LINE.match(line)
            if not m:
                continue
            if m.group("kind") == "U":
                needs[(library, m.group("member"))].add(m.group("symbol"))
            elif m.group("kind") in DEFINED:
                defined[m.group("symbol")].add(library)
    return defined, needs


def demangled(symbols):
    filt = shutil.which("c++filt")
    if not filt:
        return dict(zip(symbols, symbols))
    out = subprocess.run([filt], input="\n".join(symbols), check=True, capture_output=True, text=True).stdout
    return dict(zip(symbols, out.splitlines()))


def symbol_problems(nm, archives, rows):
    defined, needs = read_symbols(nm, archives)
    problems = [f"lib{library}.a: {library} has no row in the link table"
                for library in sorted({library for library, _ in needs} - set(rows))]
    reaches = defaultdict(set)  # (library, member, owners) -> symbols
    for (library, member), symbols in needs.items():
        if library not in rows:
            continue
        allowed = uses_of(library, rows)
        for symbol in symbols:
            owners = defined.get(symbol, set())
            if owners and not owners & allowed:
                reaches[(library, member, ", ".join(sorted(owners)))].add(symbol)
    names = demangled(sorted({s for symbols in reaches.values() for s in symbols}))
    for (library, member, owners), symbols in sorted(reaches.items()):
        shown = sorted(names[s] for s in symbols)
        more = f" and {len(shown) - 3} more" if len(shown) > 3 else ""
        problems.append(f"lib{library}.a({member}) needs {'; '.join(shown[:3])}{more} of {owners}; "
                        f"{library}'s row names {', '.join(sorted(rows[library])) or 'nothing of ours'}")
    return problems


def main(root, nm, archives):
    root = Path(root)
    rows = read_table((root / "docs/ARCHITECTURE.md").read_text())
    problems = include_problems(root, rows) + symbol_problems(nm, archives, rows)
    for line in problems:
        print(line)
    if problems:
        print("a library uses one that its row of docs/ARCHITECTURE.md's link table does not name",
              file=sys.stderr)
        return 1
    print(f"every library uses only its row of the link table ({len(archives)} archives)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
