#!/usr/bin/env python3
"""Every function that our libraries define out of line is one a program of ours reaches: a
function only tests call is dead code in the program. The launcher is linked again, in a scratch
file, with every object of every library of ours (not only those it needs) and each function in a
section of its own (-ffunction-sections, the root CMakeLists.txt); the linker keeps only what the
program reaches from its entry point and its objects' start-up code, and names what it drops. Of
the functions of ours it drops, those that another program of ours (a benchmark, the game keeper)
calls itself are kept, and so are those that the program's sources name besides declaring them:
the optimiser compiles a function into its callers in the same file, leaving its own copy
unreached. The rest are printed, and the check fails on any.

Not seen: a function inline in a header (it is compiled into its callers, or nowhere); a virtual
function of a class the program makes (the class's table keeps it); a function whose name the
program's sources use for something else too.

    check_program_calls.py SOURCE_DIR BUILD_DIR MAKE_PROGRAM NM
"""
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from check_os_use import _declares, strip

PROGRAM = "pelmoran-launcher"
# The other programs of ours that link our libraries and are not tests.
OTHER_PROGRAMS = ("pelmoran-game-keeper", "pelmoran-install", "sha256_file_bench", "pelmoran-self-update",
                  "pelmoran-paint-timer")
# Functions only tests call that the tests truly need, each with its reason.
TEST_HOOKS = {
    "pelmoran::config::granted_table": "the grants check holds every grant against both command tables and the "
                                       "pages' calls; the program asks for one grant at a time",
    "pelmoran::core::use_beneath_resolver": "the tests run the walk that a kernel without openat2 takes, on a kernel "
                                            "that has it",
}
ARCHIVE = re.compile(r"(^|/)libpelmoran_\w+\.a$")
# A section of a function defined out of line; an inline function's or a template's is a group
# ("name[group]"), one copy of many, and not ours to count here.
REMOVED = re.compile(r"removing unused section '\.text\.(?:(?:unlikely|hot|startup|exit)\.)?([^'\[]+)' in file '([^']+)'")


def link_command(build, make_program, target):
    """The final link of `target` as Ninja runs it, split into words."""
    out = subprocess.run([make_program, "-C", str(build), "-t", "commands", target], check=True,
                         capture_output=True, text=True).stdout.strip().splitlines()
    words = shlex.split(out[-1])
    while words and words[0] in (":", "&&"):
        words.pop(0)
    while words and words[-1] in (":", "&&"):
        words.pop()
    return words


def dropped_functions(build, make_program):
    """{symbol: archive member} of every function of our archives that the launcher does not reach."""
    words = link_command(build, make_program, PROGRAM)
    with tempfile.TemporaryDirectory() as scratch:
        out = Path(scratch) / PROGRAM
        relinked = []
        whole = set()  # CMake names an archive again after those that need it; once is enough whole
        skip = False
        for word in words:
            if skip:
                relinked.append(str(out))
                skip = False
            elif word in ("-Wl,--export-dynamic", "-rdynamic"):
                continue  # every exported symbol would count as reached
            elif word == "-o":
                relinked.append(word)
                skip = True
            elif ARCHIVE.search(word) and word not in whole:
                whole.add(word)
                relinked += ["-Wl,--whole-archive", word, "-Wl,--no-whole-archive"]
            else:
                relinked.append(word)
        relinked += ["-Wl,--gc-sections", "-Wl,--print-gc-sections"]
        run = subprocess.run(relinked, cwd=build, capture_output=True, text=True)
        if run.returncode != 0:
            raise SystemExit(f"the launcher did not link with all of its libraries' objects:\n{run.stderr}")
    dropped = {}
    for m in REMOVED.finditer(run.stderr):
        if "libpelmoran_" in m.group(2):
            dropped[m.group(1).split(".")[0]] = m.group(2).rsplit("/", 1)[-1]
    return dropped


def called_by_other_programs(build, make_program, nm):
    """The symbols that the other programs' own objects call."""
    called = set()
    for target in OTHER_PROGRAMS:
        objects = [w for w in link_command(build, make_program, target) if w.endswith(".o")]
        if not objects:
            continue
        out = subprocess.run([nm, "-u", *objects], cwd=build, check=True, capture_output=True, text=True).stdout
        called |= {line.split()[-1] for line in out.splitlines() if line.strip().startswith("U ")}
    return called


def program_code(root):
    """The program's own sources, tests and the demo game left out, comments and strings removed."""
    parts = []
    for path in sorted(p for ext in ("*.cpp", "*.h") for p in root.rglob(ext)):
        rel = path.relative_to(root).as_posix()
        if rel.startswith(("build", "tests/", "devplatform/", "web/")) or "/tests/" in rel or "node_modules" in rel:
            continue
        parts.append(strip(path.read_text(errors="replace")))
    return "\n".join(parts)


def named_in(name, code):
    """Whether the code names the function `name` other than where it declares or defines it: a
    call, bare, qualified or of a member, or its address taken."""
    for m in re.finditer(r"(?<![\w~])" + re.escape(name) + r"\b", code):
        before = code[:m.start()].rstrip()
        if before.endswith((".", "->")):
            return True
        qualifiers = re.search(r"(?:\b\w+\s*(?:<[^<>;{}]*>)?\s*::\s*)+$", before)
        outer = before[:qualifiers.start()].rstrip() if qualifiers else before
        if not _declares(outer):
            return True
    return False


def function_name(demangled_name):
    """The unqualified name of a function from its demangled signature, or None for an operator."""
    if "::operator" in demangled_name.split("(")[0] or demangled_name.startswith("operator"):
        return None
    head = demangled_name
    depth = 0
    for i, c in enumerate(demangled_name):  # the name ends at the parameter list's "(" at depth 0
        depth += c in "<" and 1 or c in ">" and -1 or 0
        if c == "(" and depth == 0:
            head = demangled_name[:i]
            break
    head = re.sub(r"\[abi:\w+\]", "", head)
    last = re.split(r"::", re.sub(r"<[^<>]*>", "", head))[-1].strip()
    return None if last.startswith("operator") else last


def demangled(symbols):
    filt = shutil.which("c++filt")
    if not filt:
        return dict(zip(symbols, symbols))
    out = subprocess.run([filt], input="\n".join(symbols), check=True, capture_output=True, text=True).stdout
    return dict(zip(symbols, out.splitlines()))


def main(root, build, make_program, nm):
    root, build = Path(root), Path(build)
    dropped = dropped_functions(build, make_program)
    for symbol in called_by_other_programs(build, make_program, nm):
        dropped.pop(symbol, None)
    names = demangled(sorted(dropped))
    code = program_code(root)
    problems = set()
    for symbol, member in dropped.items():
        name = names[symbol]
        # Ours, by name; a lambda or a block of a dropped function goes with it.
        if not name.startswith("pelmoran::") or "{lambda" in name:
            continue
        short = function_name(name)
        if name.split("(")[0] in TEST_HOOKS:
            continue
        if short and not named_in(short, code):
            problems.add(f"{name} ({member})")
    problems = sorted(problems)
    for line in problems:
        print(line)
    if problems:
        print(f"{len(problems)} function(s) of our libraries that no program of ours calls: dead code, or a "
              "hook only tests use", file=sys.stderr)
        return 1
    print(f"every out-of-line function of our libraries is reached by {PROGRAM} or another program of ours")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
