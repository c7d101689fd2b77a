#!/usr/bin/env python3
"""check_library_uses.py and check_program_calls.py on small fixtures: a tree of three libraries
(base, core above it, shell above core) with real objects, archives and a Ninja graph, and the
readers of the program check on tables of names and linker lines.

    check_layer_scripts_test.py [CXX AR NM]
"""
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import check_library_uses as uses
from check_program_calls import REMOVED, function_name, named_in

CXX, AR, NM = sys.argv[1:4] if len(sys.argv) >= 4 else ("c++", "ar", "nm")
NINJA = shutil.which("ninja") or "ninja"
ROWS = {"pelmoran_base": set(), "pelmoran_core": {"base"}, "pelmoran_shell": {"base", "core"},
        "pelmoran-launcher": {"base", "core", "shell"}}


class Fixture(unittest.TestCase):
    """A source root and a build folder in a scratch folder."""

    def setUp(self):
        self.scratch = Path(tempfile.mkdtemp(prefix="layers-"))
        self.root = self.scratch / "src"
        self.build = self.scratch / "build"

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def write(self, path, text):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(textwrap.dedent(text))
        return path


class Includes(Fixture):
    CASES = [
        # (file, its include line, the problem or None)
        ("core/x.cpp", '#include "shell/command.h"',
         "core/x.cpp:1: includes shell/command.h of pelmoran_shell; pelmoran_core's row names base"),
        ("core/x.cpp", "#include <shell/command.h>",
         "core/x.cpp:1: includes shell/command.h of pelmoran_shell; pelmoran_core's row names base"),
        ("core/x.cpp", '#include "../shell/command.h"',
         "core/x.cpp:1: includes shell/command.h of pelmoran_shell; pelmoran_core's row names base"),
        ("base/x.h", '#include "core/manifest.h"',
         "base/x.h:1: includes core/manifest.h of pelmoran_core; pelmoran_base's row names nothing of ours"),
        ("shell/x.cpp", '#include "core/manifest.h"', None),
        ("core/tests/x_test.cpp", '#include "shell/command.h"', None),  # tests are held elsewhere
        ("core/x.cpp", '#include "shell/missing.h"', None),  # no file of ours: the compiler says so
    ]

    def test_cases(self):
        for rel, line, problem in self.CASES:
            with self.subTest(rel=rel, line=line):
                shutil.rmtree(self.root, ignore_errors=True)
                self.write(self.root / "shell/command.h", "#pragma once\n")
                self.write(self.root / "core/manifest.h", "#pragma once\n")
                self.write(self.root / rel, line + "\n")
                self.assertEqual(uses.include_problems(self.root.resolve(), ROWS), [problem] if problem else [])


class CompilerReads(Fixture):
    """What the compiler read, from the dependency files another generator than Ninja writes."""

    def depfile(self, target, source, headers):
        obj = f"{target}.dir/{source}.o"
        self.write(self.build / "x/CMakeFiles" / f"{obj}.d", f"{obj}: \\\n " + " \\\n ".join(headers) + "\n")

    def test_a_header_the_row_cannot_reach_even_through_a_macro(self):
        self.root.mkdir(parents=True)
        self.depfile("pelmoran_core", "x.cpp", [str(self.root / "base/result.h")])
        self.depfile("pelmoran_core_headers", "pelmoran_core/core/y.h.cpp", [str(self.root / "shell/command.h")])
        self.depfile("pelmoran_shell", "z.cpp", [str(self.root / "core/y.h"), "/usr/include/stdio.h"])
        self.assertEqual(uses.compiled_problems(self.root, self.build, NINJA, ROWS), [
            "pelmoran_core (core/y.h on its own): the compiler read shell/command.h of pelmoran_shell, which "
            "pelmoran_core's row does not reach; it names base"])

    def test_no_record_is_a_failure_not_a_pass(self):
        self.root.mkdir(parents=True)
        self.build.mkdir()
        self.assertIn("no record of what the compiler read", uses.compiled_problems(self.root, self.build, NINJA, ROWS)[0])


@unittest.skipUnless(shutil.which(CXX) and shutil.which(NINJA), "needs a C++ compiler and Ninja")
class Symbols(Fixture):
    """Real objects and archives: who defines what, who needs what, and only the build's own objects."""

    SOURCES = {
        "base/b.cpp": "namespace pelmoran { int base_value() { return 1; } }",
        "core/c.cpp": "namespace pelmoran { int base_value(); int core_value() { return base_value() + 1; } }",
        "shell/s.cpp": "namespace pelmoran { int core_value(); int shell_value() { return core_value() + 1; } }",
        "shell/entry/main.cpp": "namespace pelmoran { int shell_value(); int entry_hook() { return 0; } }\n"
                                "int main() { return pelmoran::shell_value(); }",
    }

    def objects(self, extra):
        """Builds the libraries and the program's object with Ninja; `extra` sources go into core."""
        sources = dict(self.SOURCES, **extra)
        rules = [f"rule cxx\n  command = {CXX} -c $in -o $out\n", f"rule ar\n  command = {AR} qc $out $in\n"]
        members = {}
        for rel, text in sources.items():
            self.write(self.root / rel, text + "\n")
            target = "pelmoran-launcher" if rel.startswith("shell/entry/") else f"pelmoran_{rel.split('/')[0]}"
            obj = f"{rel.split('/')[0]}/CMakeFiles/{target}.dir/{Path(rel).name}.o"
            rules.append(f"build {obj}: cxx {self.root / rel}\n")
            members.setdefault(target, []).append(obj)
        archives = []
        for target, objs in members.items():
            if target.startswith("pelmoran_"):
                archives.append(str(self.build / f"lib{target}.a"))
                rules.append(f"build lib{target}.a: ar {' '.join(objs)}\n")
        self.write(self.build / "build.ninja", "".join(rules))
        subprocess.run([NINJA, "-C", str(self.build)], check=True, capture_output=True)
        return archives

    def problems(self, extra=None):
        archives = self.objects(extra or {})
        return uses.symbol_problems(NM, archives, self.build, ROWS, uses.built_objects(self.build, NINJA))

    def test_calls_down_pass(self):
        self.assertEqual(self.problems(), [])

    def test_a_call_up_or_into_the_entry_point_fails(self):
        problems = self.problems({"core/up.cpp": "namespace pelmoran { int shell_value(); int entry_hook();\n"
                                                 "int up() { return shell_value() + entry_hook(); } }"})
        self.assertEqual(problems, [
            "libpelmoran_core.a(up.cpp.o) needs pelmoran::entry_hook() of pelmoran-launcher; pelmoran_core's row names base",
            "libpelmoran_core.a(up.cpp.o) needs pelmoran::shell_value() of pelmoran_shell; pelmoran_core's row names base",
        ])

    def test_an_object_the_build_no_longer_makes_is_not_read(self):
        self.objects({})
        # A core header compiled on its own before it lost its call into the shell (the header
        # since gone): read, it would repeat that finding.
        stale = self.build / "core/CMakeFiles/pelmoran_core_headers.dir/pelmoran_core/core/old.h.cpp.o"
        stale.parent.mkdir(parents=True)
        self.write(self.scratch / "old.cpp", "namespace pelmoran { int shell_value(); int old() { return shell_value(); } }\n")
        subprocess.run([CXX, "-c", str(self.scratch / "old.cpp"), "-o", str(stale)], check=True)
        self.assertNotIn(stale, uses.built_objects(self.build, NINJA))
        self.assertEqual(self.problems(), [])


class ProgramCalls(unittest.TestCase):
    NAMES = [
        ("pelmoran::core::fold_path(std::basic_string_view<char, std::char_traits<char> >)", "fold_path"),
        ("pelmoran::Result<int, pelmoran::Error> pelmoran::ports::read_all<int>(int)", "read_all"),
        ("pelmoran::core::HttpClient::get(std::string const&) [abi:cxx11]", "get"),
        ("pelmoran::shell::AppState::~AppState()", "~AppState"),
        ("pelmoran::core::operator==(pelmoran::core::A const&, pelmoran::core::A const&)", None),
        ("pelmoran::Error::operator bool() const", None),
    ]

    def test_function_names(self):
        for demangled, name in self.NAMES:
            with self.subTest(demangled=demangled):
                self.assertEqual(function_name(demangled), name)

    NAMED = [
        # Named besides its own declaration and definition: called, through a member, its address.
        ("void f(); int main() { f(); }", "f", True),
        ("void g(S& s) { s.f(); }", "f", True),
        ("auto p = &core::f;", "f", True),
        # Only declared or defined.
        ("void f();\nvoid f() {}", "f", False),
        ("Result<int> core::f(int x) { return x; }", "f", False),
        ("int fx(); int g() { return fx(); }", "f", False),
    ]

    def test_named_in(self):
        for code, name, expected in self.NAMED:
            with self.subTest(code=code):
                self.assertEqual(named_in(name, code), expected)

    def test_reads_the_linkers_dropped_sections(self):
        line = ("/usr/bin/ld: removing unused section '.text._ZN8pelmoran4core1fEv' in file "
                "'core/libpelmoran_core.a(x.cpp.o)'\n/usr/bin/ld: removing unused section "
                "'.text.unlikely._ZN8pelmoran1gEv' in file 'libpelmoran_base.a(y.cpp.o)'\n"
                "/usr/bin/ld: removing unused section '.text._ZN8pelmoran1hIiEEvv[_ZN8pelmoran1hIiEEvv]' in file 'z.o'")
        self.assertEqual([(m.group(1), m.group(2)) for m in REMOVED.finditer(line)], [
            ("_ZN8pelmoran4core1fEv", "core/libpelmoran_core.a(x.cpp.o)"),
            ("_ZN8pelmoran1gEv", "libpelmoran_base.a(y.cpp.o)"),
        ])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
