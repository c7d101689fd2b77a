#!/usr/bin/env python3
"""Every gtest case of the tree reaches an assertion: a test that asserts nothing passes whatever
the code does.

A case's body reaches one when it names an assertion itself (EXPECT_*, ASSERT_*, FAIL(),
ADD_FAILURE(), GTEST_SKIP(), gmock's EXPECT_CALL, a lambda in the body included), calls a helper of
the test sources that reaches one (found by name, through helpers that call helpers), or belongs to
a fixture whose own member functions (SetUp, TearDown, the destructor) reach one. The few cases
whose only check is that they end are named below with their reason.

    check_test_assertions.py SOURCE_DIR
"""
import os
import re
import sys
from pathlib import Path

# Cases that assert by ending: the test's deadline is the assertion.
ENDS_IS_THE_CHECK = {
    "StreamSha256.EndsCleanlyWithWorkStillQueued": "the destructor stops the hashing worker with work still queued;"
                                                   " a hang is ctest's timeout",
}

# Not ours or not gtest: the page, the local platform.
SKIP = {"web", "devplatform"}
ASSERTION = re.compile(r"\b(?:(?:EXPECT|ASSERT)_[A-Z_0-9]+|FAIL|ADD_FAILURE|ADD_FAILURE_AT|GTEST_SKIP|GTEST_FAIL)\s*\(")
CASE = re.compile(r"^\s*(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\s*\(\s*(\w+)\s*,\s*(\w+)\s*\)\s*\{", re.M)
# A function's head: a name (a member's too, `Fixture::SetUp`), its parameters, then its body.
DEFINITION = re.compile(r"(?<![\w.>])(~?\w+)\s*\(([^;{}()]|\([^;{}()]*\))*\)\s*(?:const\s*)?(?:noexcept\s*)?"
                        r"(?:override\s*)?(?:->\s*[\w:<>,\s*&]+)?\{")
CALL = re.compile(r"(?<![\w])(~?\w+)\s*(?:<[^;{}()]*>)?\s*\(")
FIXTURE = re.compile(r"\b(?:class|struct)\s+(\w+)\s*(?:final\s*)?:\s*([^{;]*)\{")
KEYWORDS = {"if", "for", "while", "switch", "return", "catch", "sizeof", "decltype", "static_assert", "alignof",
            "TEST", "TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_P"}


def strip(text):
    """Comments and string and character literals blanked out, lines kept."""
    return re.sub(r'//[^\n]*|/\*(?:.|\n)*?\*/|R"(\w*)\((?:.|\n)*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                  lambda m: "\n" * m.group(0).count("\n") if m.group(0).startswith(("/", "R")) else '""', text)


def body_at(code, open_brace):
    """The text between the brace at open_brace and its match."""
    depth = 0
    for i in range(open_brace, len(code)):
        if code[i] == "{":
            depth += 1
        elif code[i] == "}":
            depth -= 1
            if depth == 0:
                return code[open_brace + 1:i]
    return code[open_brace + 1:]


def functions(code):
    """{name: [bodies]} of the functions a source defines, members and lambdas' hosts included; a
    member is filed under its own name (SetUp) and under Class::name."""
    found = {}
    for m in DEFINITION.finditer(code):
        name = m.group(1)
        if name in KEYWORDS:
            continue
        body = body_at(code, m.end() - 1)
        found.setdefault(name, []).append(body)
        qualified = re.search(r"(\w+)\s*::\s*~?\w+\s*\($", code[max(0, m.start() - 80):m.start() + len(name) + 1])
        if qualified:
            found.setdefault(f"{qualified.group(1)}::{name}", []).append(body)
    return found


def fixtures(code):
    """{class: (its bases' text, its body)} of the classes a source declares."""
    return {m.group(1): (m.group(2), body_at(code, m.end() - 1)) for m in FIXTURE.finditer(code)}


def asserting(sources):
    """The names of the helpers, across all the sources, that reach an assertion."""
    bodies = {}
    for code in sources:
        for name, found in functions(code).items():
            bodies.setdefault(name, []).extend(found)
    reach = {name for name, found in bodies.items() if any(ASSERTION.search(b) for b in found)}
    while True:
        more = {name for name, found in bodies.items() if name not in reach
                and any(call in reach for b in found for call in CALL.findall(b))}
        if not more:
            return reach
        reach |= more


def fixture_asserts(name, classes, reach, seen=()):
    """Whether a fixture's own member functions, or its bases', reach an assertion."""
    if name not in classes or name in seen:
        return False
    bases, body = classes[name]
    if ASSERTION.search(body) or any(call in reach for call in CALL.findall(body)):
        return True
    if any(f"{name}::{member}" in reach for member in ("SetUp", "TearDown", f"~{name}", "SetUpTestSuite")):
        return True
    return any(fixture_asserts(base, classes, reach, seen + (name,)) for base in re.findall(r"\w+", bases))


def silent_cases(sources):
    """(path, line, Suite.Case) of every case that reaches no assertion."""
    codes = {path: strip(text) for path, text in sources.items()}
    reach = asserting(codes.values())
    classes = {}
    for code in codes.values():
        classes.update(fixtures(code))
    silent = []
    for path, code in sorted(codes.items()):
        for m in CASE.finditer(code):
            name = f"{m.group(1)}.{m.group(2)}"
            body = body_at(code, m.end() - 1)
            if ASSERTION.search(body) or any(call in reach for call in CALL.findall(body)):
                continue
            if fixture_asserts(m.group(1), classes, reach) or name in ENDS_IS_THE_CHECK:
                continue
            silent.append((path, code.count("\n", 0, m.start(1)) + 1, name))
    return silent


def test_sources(root):
    """Every C++ source under a tests/ folder of ours, by its path from the root."""
    found = {}
    for folder, dirs, files in os.walk(root):
        rel_folder = Path(folder).relative_to(root).as_posix()
        dirs[:] = sorted(d for d in dirs if not (rel_folder == "." and (d.startswith(("build", ".")) or d in SKIP))
                         and d != "node_modules")
        for name in sorted(files):
            rel = Path(rel_folder, name).as_posix()
            if name.endswith((".cpp", ".h")) and "/tests/" in f"/{rel}":
                found[rel] = (Path(folder) / name).read_text(errors="replace")
    return found


def main(root):
    sources = test_sources(Path(root))
    silent = silent_cases(sources)
    for path, line, name in silent:
        print(f"{path}:{line}: {name} reaches no EXPECT or ASSERT; a test that asserts nothing passes whatever"
              " the code does")
    unknown = sorted(set(ENDS_IS_THE_CHECK) - {f"{s}.{c}" for code in map(strip, sources.values())
                                                 for s, c in CASE.findall(code)})
    for name in unknown:
        print(f"check_test_assertions.py names {name}, which no test source defines")
    if silent or unknown:
        return 1
    print(f"every test reaches an assertion ({len(sources)} test sources)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
