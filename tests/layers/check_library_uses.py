#!/usr/bin/env python3
"""Each library of ours uses only itself and the libraries that its row of docs/ARCHITECTURE.md's
link table names, seen three ways:
  - its sources and headers include no header of another folder of ours outside the row, however
    the include is spelled (quotes, angle brackets, a path relative to the file);
  - the compiler's own record of what each object read (Ninja's deps, or the .d files of another
    generator) holds no header of a library that the row cannot reach, even through the rows below;
    its objects are those of its archive and one for each of its headers compiled on its own
    (tests/layers/CMakeLists.txt), so a header that only a higher library includes is held to its
    own library's row, an include built by a macro too;
  - no object of its archive, and no object of one of its headers on its own (where GCC emits every
    inline function), needs a symbol, strong or weak, that only a library outside the row or a
    program defines: the programs' own objects (the launcher's entry point, the probes', the
    tests') are counted among the owners.
The configure-time check and the link table see the links CMake declares; this sees an include or
a call without one, in every object of every library, whether or not a program pulls it in.

    check_library_uses.py SOURCE_DIR BUILD_DIR MAKE_PROGRAM NM ARCHIVE...
"""
import re
import shutil
import subprocess
import sys
from collections import defaultdict
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from check_link_table import TableError, read_table

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
# Folders that are a program, not the folder's library.
PROGRAMS = {"shell/entry/": "pelmoran-launcher"}
# nm's letters for a symbol that an object defines (weak and unique ones too), and for one it needs
# (a weak reference counts: it binds to our definition wherever one is linked).
DEFINED = set("TDBRVWCiu")
NEEDED = set("Uwv")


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


def include_target(root, path, bracket, name):
    """The file of ours that an include names, found as the compiler finds it: a quoted name beside
    the including file first, then from the root (the one include folder of ours)."""
    candidates = ([path.parent / name] if bracket == '"' else []) + [root / name]
    for candidate in candidates:
        if candidate.is_file():
            resolved = candidate.resolve()
            if resolved.is_relative_to(root):
                return resolved.relative_to(root).as_posix()
    return None


def row_text(library, rows):
    return ", ".join(sorted(rows[library])) or "nothing of ours"


def include_problems(root, rows):
    problems = []
    for path in sorted(p for ext in ("*.cpp", "*.h") for p in root.rglob(ext)):
        rel = path.relative_to(root).as_posix()
        library = library_of_source(rel, rows)
        if library is None:
            continue
        allowed = uses_of(library, rows)
        text = path.read_text(errors="replace")
        for m in INCLUDE.finditer(text):
            included = include_target(root, path, m.group(1), m.group(2))
            target = included and library_of_folder(included.split("/")[0], rows)
            if target and target not in allowed:
                line = text.count("\n", 0, m.start()) + 1
                problems.append(f"{rel}:{line}: includes {included} of {target}; "
                                f"{library}'s row names {row_text(library, rows)}")
    return problems


def reach_of(library, rows):
    """The libraries that `library` may read headers of: its row and theirs, all the way down."""
    seen, todo = {library}, [library]
    while todo:
        for name in rows.get(todo.pop(), ()):
            if f"pelmoran_{name}" not in seen:
                seen.add(f"pelmoran_{name}")
                todo.append(f"pelmoran_{name}")
    return seen


OBJECT_DIR = re.compile(r"(?:^|/)CMakeFiles/(?P<target>[\w-]+)\.dir/(?P<source>.+)\.o$")


def compiled_reads(build, make_program):
    """What the compiler read for each object of ours: {(target, source): [header paths]}."""
    reads = {}
    if (build / "build.ninja").is_file():
        out = subprocess.run([make_program, "-C", str(build), "-t", "deps"], check=True,
                             capture_output=True, text=True).stdout
        current = None
        for line in out.splitlines():
            if line and not line.startswith(" "):
                m = OBJECT_DIR.search(line.split(":", 1)[0])
                current = reads.setdefault((m.group("target"), m.group("source")), []) if m else None
            elif current is not None and line.strip():
                current.append(line.strip())
    else:
        for depfile in build.rglob("*.o.d"):
            m = OBJECT_DIR.search(depfile.relative_to(build).as_posix()[:-2])
            if m:
                text = depfile.read_text().replace("\\\n", " ")
                reads[(m.group("target"), m.group("source"))] = text.split(":", 1)[1].split()
    return reads


HEADERS_TARGET = "_headers"


def library_of_target(target, rows):
    """The library a target's objects stand for: its own, or that of its headers on their own."""
    name = target.removesuffix(HEADERS_TARGET)
    return name if name in rows else None


def shown_source(target, source):
    """The source an object was compiled from, as a message names it."""
    if target.endswith(HEADERS_TARGET):
        return source.split("/", 1)[1].removesuffix(".cpp") + " on its own"
    return source


def compiled_problems(root, build, make_program, rows):
    reads = compiled_reads(build, make_program)
    if not any(target in rows for target, _ in reads):
        return [f"{build}: no record of what the compiler read for any library of ours; build first"]
    if not any(target.endswith(HEADERS_TARGET) for target, _ in reads):
        return [f"{build}: no record of the headers compiled on their own (tests/layers/CMakeLists.txt); build first"]
    problems = set()
    for (target, source), headers in sorted(reads.items()):
        library = library_of_target(target, rows)
        if library is None:
            continue
        source = shown_source(target, source)
        reach = reach_of(library, rows)
        for header in headers:
            path = (build / header).resolve()
            if not path.is_relative_to(root) or path.is_relative_to(build.resolve()):
                continue
            rel = path.relative_to(root).as_posix()
            target = library_of_folder(rel.split("/")[0], rows)
            if target and target not in reach:
                problems.add(f"{library} ({source}): the compiler read {rel} of {target}, which "
                             f"{library}'s row does not reach; it names {row_text(library, rows)}")
    return sorted(problems)


NM_LINE = re.compile(r"^(?P<archive>[^:]+):(?P<member>[^:]+):\s*(?:[0-9a-f]+\s+)?(?P<kind>[A-Za-z])\s+(?P<symbol>\S+)$")
NM_OBJECT_LINE = re.compile(r"^(?P<object>[^:]+):\s*(?:[0-9a-f]+\s+)?(?P<kind>[A-Za-z])\s+(?P<symbol>\S+)$")


def built_objects(build, make_program):
    """The objects the build makes now, from the build's own graph: an object left behind by a
    source or a target since removed is no part of any program and repeats an old finding."""
    if (build / "build.ninja").is_file():
        out = subprocess.run([make_program, "-C", str(build), "-t", "targets", "all"], check=True,
                             capture_output=True, text=True).stdout
        return sorted({build / line.split(":", 1)[0] for line in out.splitlines()
                       if line.split(":", 1)[0].endswith(".o")})
    # Another generator: the objects whose dependency file the compiler wrote with them.
    return sorted(d.with_suffix("") for d in build.rglob("*.o.d") if d.with_suffix("").is_file())


def other_objects(objects, build, rows, archived):
    """The objects outside the archives (whose libraries are `archived`): each library's headers on
    their own ({object: (library, member)}) and the programs' own ({object: program}), the
    launcher's entry point among them."""
    headers, programs = {}, {}
    for obj in objects:
        if not obj.is_file():
            continue  # a target the build has not made: nothing of it to read
        m = OBJECT_DIR.search(obj.relative_to(build).as_posix())
        if not m:
            continue
        target = m.group("target")
        if target.endswith(HEADERS_TARGET) and library_of_target(target, rows):
            headers[obj] = (library_of_target(target, rows), shown_source(target, m.group("source")))
        elif target not in archived and not target.endswith(HEADERS_TARGET):
            programs[obj] = target
    return headers, programs


def nm_lines(nm, files):
    for start in range(0, len(files), 200):
        out = subprocess.run([nm, "-A", "-g", *map(str, files[start:start + 200])], check=True,
                             capture_output=True, text=True).stdout
        yield from out.splitlines()


def read_symbols(nm, archives, build, rows, objects):
    """Where each symbol is defined (library and program names) and what each object needs."""
    defined = defaultdict(set)
    needs = defaultdict(set)  # (library, member) -> symbols
    for archive in archives:
        library = Path(archive).name.removeprefix("lib").removesuffix(".a")
        for line in nm_lines(nm, [archive]):
            m = NM_LINE.match(line)
            if not m:
                continue
            if m.group("kind") in NEEDED:
                needs[(library, m.group("member"))].add(m.group("symbol"))
            elif m.group("kind") in DEFINED:
                defined[m.group("symbol")].add(library)
    archived = {Path(archive).name.removeprefix("lib").removesuffix(".a") for archive in archives}
    headers, programs = other_objects(objects, build, rows, archived)
    for line in nm_lines(nm, list(headers) + list(programs)):
        m = NM_OBJECT_LINE.match(line)
        if not m:
            continue
        obj = Path(m.group("object"))
        if obj in headers:
            library, member = headers[obj]
            if m.group("kind") in NEEDED:
                needs[(library, member)].add(m.group("symbol"))
            elif m.group("kind") in DEFINED:
                defined[m.group("symbol")].add(library)
        elif m.group("kind") in DEFINED:
            defined[m.group("symbol")].add(programs[obj])
    return defined, needs


def demangled(symbols):
    filt = shutil.which("c++filt")
    if not filt:
        return dict(zip(symbols, symbols))
    out = subprocess.run([filt], input="\n".join(symbols), check=True, capture_output=True, text=True).stdout
    return dict(zip(symbols, out.splitlines()))


def symbol_problems(nm, archives, build, rows, objects):
    defined, needs = read_symbols(nm, archives, build, rows, objects)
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
        where = f"{member}" if member.endswith(" on its own") else f"lib{library}.a({member})"
        problems.append(f"{where} needs {'; '.join(shown[:3])}{more} of {owners}; "
                        f"{library}'s row names {row_text(library, rows)}")
    return problems


def main(root, build, make_program, nm, archives):
    root, build = Path(root).resolve(), Path(build)
    try:
        rows = read_table((root / "docs/ARCHITECTURE.md").read_text())
    except TableError as e:
        print(e)
        return 1
    problems = (include_problems(root, rows) + compiled_problems(root, build, make_program, rows)
                + symbol_problems(nm, archives, build, rows, built_objects(build, make_program)))
    for line in problems:
        print(line)
    if problems:
        print("a library uses one that its row of docs/ARCHITECTURE.md's link table does not name",
              file=sys.stderr)
        return 1
    print(f"every library uses only its row of the link table ({len(archives)} archives)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]))
