#!/usr/bin/env python3
"""What check_os_use.py counts as a use of a header: the system's calls however they are written,
and none of our own functions, members, comments or strings that share a name with one."""
import sys
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from check_os_use import FAMILIES, STRUCTS, check_file, declared_names, dropped_results, strip, unwrapped_calls, uses


def names(code, header):
    functions, marks = FAMILIES[header]
    code = strip(code)
    return sorted(uses(code, functions, marks, STRUCTS.get(header, ""), declared_names(code, functions)))


class Uses(unittest.TestCase):
    CASES = [
        # The system's, however written.
        ('void f() { unlink("x"); }', "unistd.h", ["unlink"]),
        ('void f() { ::unlink("x"); }', "unistd.h", ["unlink"]),
        ("int f(int fd) { return close(fd); }", "unistd.h", ["close"]),
        ("bool f(int fd) { return ok && write(fd, b, 1) == 1; }", "unistd.h", ["write"]),
        ("using Closer = decltype(&::closedir);", "dirent.h", ["closedir"]),
        ("int flags = O_PATH | O_NOFOLLOW;", "fcntl.h", ["O_NOFOLLOW", "O_PATH"]),
        ("struct stat st{};\nbool dir = S_ISDIR(st.st_mode);", "sys/stat.h", ["S_ISDIR", "struct stat"]),
        ("DIR* d = nullptr;", "dirent.h", ["DIR"]),
        ("g_free(text);", "glib.h", ["g_free"]),
        # Not the system's: members, other scopes, declarations, our own names, text.
        ("void f(Entry& e, Entry* p) { e.unlink(); p->close(); }", "unistd.h", []),
        ("void f() { ports::remove_file(p); asio::write(s, b); std::filesystem::remove(p); }", "unistd.h", []),
        ("Result<void> unlink(const Path& p);\nint close();", "unistd.h", []),
        ("bool open(int depth);\nbool next() { return open(1); }", "fcntl.h", []),
        ("auto record(Reader&& read) { return read(value); }", "unistd.h", []),
        ('// unlink("x") would follow a link\nconst char* text = "close(fd)";', "unistd.h", []),
        ("GameState g_state; int kO_PATH = 1;", "glib.h", []),
        # A function's address taken is a use as much as a call.
        ("int (*drop)(const char*) = unlink;", "unistd.h", ["unlink"]),
        ("std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(p), closedir);", "dirent.h", ["DIR", "closedir", "opendir"]),
        ("void f(bool read) { if (read) g(); bool keep = read; }", "unistd.h", []),
        ("std::mutex g_state_mutex;\nvoid f() { std::lock_guard lock(g_state_mutex); }", "glib.h", []),
    ]

    def test_cases(self):
        for code, header, expected in self.CASES:
            with self.subTest(code=code):
                self.assertEqual(names(code, header), expected)


class CheckFile(unittest.TestCase):
    def test_a_call_whose_header_arrives_through_ours_needs_a_row(self):
        code = strip('#include "ports/unique_fd.h"\nvoid drop() { unlink("x"); }\n')
        self.assertEqual(check_file("core/x.cpp", code, set(), code),
                         ["core/x.cpp: uses unlink (line 2) of <unistd.h> without a row of the map for it"])
        self.assertEqual(check_file("core/x.cpp", code, {"unistd.h"}, code, {"unlink"}), [])

    def test_a_row_grants_the_calls_it_names_not_its_headers_every_function(self):
        code = strip('#include <unistd.h>\nvoid f(int fd) { ::close(fd); ::syscall(87, "x"); ::unlink("y"); }\n')
        self.assertEqual(check_file("core/x.cpp", code, {"unistd.h"}, code, {"close"}), [
            "core/x.cpp: calls syscall (line 2) of <unistd.h>, which its row of the map does not name",
            "core/x.cpp: calls unlink (line 2) of <unistd.h>, which its row of the map does not name",
        ])
        self.assertEqual(check_file("core/x.cpp", code, {"unistd.h"}, code, {"close", "syscall", "unlink"}), [])

    def test_the_linux_ports_use_the_system_but_no_desktop_library(self):
        code = strip("#include <unistd.h>\n#include <gio/gio.h>\nvoid f() { ::close(3); g_object_unref(o); }\n")
        problems = check_file("ports/linux/x.cpp", code, set(), code)
        self.assertEqual([p.split(";")[0] for p in problems if "includes" in p], ["ports/linux/x.cpp: includes <gio/gio.h>"])
        self.assertTrue(any("g_object_unref" in p and "<glib.h>" in p for p in problems), problems)
        self.assertEqual(check_file("ports/linux/x.cpp", code, {"gio/gio.h"}, code), [])


class DroppedResults(unittest.TestCase):
    CASES = [
        # Dropped: a statement of its own, after a condition or a label, or cast to void.
        ("curl_easy_setopt(h, CURLOPT_URL, u);", [("curl_easy_setopt", 1)]),
        ("void f() {\n  ::curl_easy_setopt(h, CURLOPT_URL, u);\n}", [("curl_easy_setopt", 2)]),
        ("if (ok) curl_easy_setopt(h, o, v);\nelse curl_easy_setopt(h, o, w);",
         [("curl_easy_setopt", 1), ("curl_easy_setopt", 2)]),
        ("(void)curl_easy_setopt(h, o, v);", [("curl_easy_setopt", 1)]),
        ("static_cast<void>(curl_easy_setopt(h, o, v));", [("curl_easy_setopt", 1)]),
        ("static_cast<void>(\n    ::curl_easy_setopt(h, o, v));", [("curl_easy_setopt", 2)]),
        ("std::ignore = curl_easy_setopt(h, o, v);", [("curl_easy_setopt", 1)]),
        ("curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);", [("curl_easy_getinfo", 1)]),
        ("{ curl_share_setopt(s, CURLSHOPT_SHARE, d); }", [("curl_share_setopt", 1)]),
        # Our wrappers too, where the compiler lets the drop pass.
        ("(void)curl::set_option(h, o, v);", [("curl::set_option", 1)]),
        ("std::ignore = core::curl::response_code(h);", [("curl::response_code", 1)]),
        ("static_cast<void>(curl::perform(h));", [("curl::perform", 1)]),
        ("/* two\nlines */ x = 1;\ncurl_easy_setopt(h, o, v);", [("curl_easy_setopt", 3)]),
        # Looked at.
        ("return curl_easy_setopt(h, o, v);", []),
        ("const CURLcode rc = curl_easy_setopt(h, o, v);", []),
        ("if (curl_easy_setopt(h, o, v) != CURLE_OK) return;", []),
        ("ok = ok && curl_easy_setopt(h, o, v) == CURLE_OK;", []),
        ("if (a != CURLE_OK ||\n    curl::set_share_option(s, o, v) != CURLSHE_OK) return;", []),
        ("const auto status = curl::response_code(h);", []),
        ("ok = curl_url_get(u, p, &s, 0) == CURLUE_OK &&\n     curl_url_get(u, q, &t, 0) == CURLUE_OK;", []),
        # Not a call.
        ('// curl_easy_setopt(h, o, v);\nconst char* s = "curl_easy_setopt(h, o, v);";', []),
    ]

    def test_cases(self):
        for code, expected in self.CASES:
            with self.subTest(code=code):
                self.assertEqual(dropped_results(code), expected)


class UnwrappedCalls(unittest.TestCase):
    CASES = [
        # libcurl's own calls that say whether they worked, however their result is used.
        ("if (curl_easy_setopt(h, o, v) != CURLE_OK) return;", [("curl_easy_setopt", 1)]),
        ("long s;\nconst CURLcode rc = ::curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &s);", [("curl_easy_getinfo", 2)]),
        ("return curl_easy_perform(h);", [("curl_easy_perform", 1)]),
        # Not them: our wrappers, the calls with nothing to say, members, text.
        ("if (curl::set_option(h, o, v) != CURLE_OK) return;", []),
        ("curl_easy_cleanup(h); curl_slist_free_all(l);", []),
        ("options.curl_easy_setopt(h); p->curl_easy_perform();", []),
        ('// curl_easy_perform(h)\nconst char* s = "curl_easy_getinfo(h)";', []),
    ]

    def test_cases(self):
        for code, expected in self.CASES:
            with self.subTest(code=code):
                self.assertEqual(unwrapped_calls(code), expected)


if __name__ == "__main__":
    unittest.main()
