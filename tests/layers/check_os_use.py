#!/usr/bin/env python3
"""Operating-system and desktop headers and calls only where docs/ARCHITECTURE.md allows them.

Reads the table of the section "Operating-system and desktop headers" (file, headers, why) and
checks every C++ source of the tree:
  - outside the folders that may use the system freely, a file includes an OS header or calls a
    function of one only when its row lists that header;
  - every row names a file that exists and includes each header the row lists (the map stays true).

    check_os_use.py SOURCE_DIR
"""
import re
import sys
from pathlib import Path

# Headers of the operating system and the desktop, each with the calls it declares. A call is
# told by its name: a bare or "::"-qualified call, not a member or another namespace's function.
FAMILIES = {
    "unistd.h": r"close|read|write|pread|pwrite|lseek|unlink|unlinkat|rmdir|ftruncate|truncate|fsync|fdatasync"
                r"|getpid|getppid|getuid|geteuid|access|faccessat|readlink|readlinkat|symlink|symlinkat|link|linkat"
                r"|dup|dup2|dup3|pipe|pipe2|chdir|fchdir|getcwd|isatty|sysconf|execv|execve|execvp|fork|_exit"
                r"|sleep|usleep|syscall|chown|fchown|lchown",
    "fcntl.h": r"open|openat|fcntl|creat|posix_fadvise|posix_fallocate",
    "sys/stat.h": r"stat|lstat|fstat|fstatat|mkdir|mkdirat|chmod|fchmod|fchmodat|umask|mkfifo|utimensat|futimens"
                  r"|S_IS\w+",
    "sys/mman.h": r"mmap|munmap|madvise|mprotect|mlock|memfd_create",
    "sys/socket.h": r"socket|connect|bind|listen|accept|accept4|send|recv|sendmsg|recvmsg|setsockopt|getsockopt"
                    r"|shutdown|socketpair",
    "netinet/in.h": r"sockaddr_in6?|in6?_addr|IN6?_IS_\w+|INADDR_\w+",
    "arpa/inet.h": r"inet_pton|inet_ntop|htons|htonl|ntohs|ntohl",
    "poll.h": r"poll|ppoll",
    "signal.h": r"kill|sigaction|sigprocmask|signal|raise",
    "spawn.h": r"posix_spawnp?|posix_spawn\w+",
    "sys/wait.h": r"waitpid|waitid",
    "pthread.h": r"pthread_\w+",
    "dirent.h": r"opendir|fdopendir|readdir|closedir",
    "curl/curl.h": r"curl_\w+|CURL\w*",
    "glib.h": r"g_\w+|G_\w+",
    "gio/gio.h": r"g_dbus_\w+|g_file_\w+|G_DBUS_\w+",
    "gtk/gtk.h": r"gtk_\w+|gdk_\w+|GTK_\w+",
    "webkit2/webkit2.h": r"webkit_\w+|WEBKIT_\w+",
    "libsecret/secret.h": r"secret_(password|service|item|collection|schema|value|attributes|prompt|backend)_\w+",
}
TYPES = {"sockaddr_in", "sockaddr_in6", "in_addr", "in6_addr"}
# Library functions told by their prefix, bare or not.
PREFIXED = re.compile(r"(g|gtk|gdk|webkit|curl|pthread|posix_spawn|secret_[a-z]+)_")
# Any other header of these forms is an OS or desktop header too.
OS_HEADER = re.compile(r"(unistd|fcntl|poll|signal|spawn|pthread|dirent|sched|termios|pwd|grp|dlfcn|netdb|ifaddrs)\.h"
                       r"|(sys|netinet|arpa|linux|net)/.+|(glib|gio|gtk|gdk|webkit2|libsecret|curl)(/.+|\.h)")
# Headers that fall under a family's name though they are another file.
HEADER_FAMILY = {"glib-unix.h": "glib.h", "gio/gunixfdlist.h": "gio/gio.h", "gdk/gdkx.h": "gtk/gtk.h"}

DESKTOP = {"glib.h", "gio/gio.h", "gtk/gtk.h", "webkit2/webkit2.h", "libsecret/secret.h"}
# A desktop header brings the ones below it.
IMPLIES = {
    "gio/gio.h": {"glib.h"},
    "gtk/gtk.h": {"glib.h", "gio/gio.h"},
    "webkit2/webkit2.h": {"glib.h", "gio/gio.h", "gtk/gtk.h"},
    "libsecret/secret.h": {"glib.h", "gio/gio.h"},
}

# Where the system is used freely: the desktop host, tests and fixtures, benchmark drivers and the
# demo game (programs of their own). The Linux ports use the operating system freely, but a
# desktop library only where a row of the map says so.
FREE = ("host/", "tests/", "bench/", "devplatform/demo-game/")
FREE_BUT_DESKTOP = ("ports/linux/",)
SKIP = ("build", "node_modules", "web/", ".git/")

INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>', re.M)


def strip(text):
    """The code without comments, string and character literals."""
    out = re.sub(r'R"(\w*)\((?:.|\n)*?\)\1"', '""', text)
    out = re.sub(r'//[^\n]*|/\*(?:.|\n)*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                 lambda m: "" if m.group(0).startswith("/") else '""', out)
    return out


def uses(code, pattern):
    """The names matching `pattern` that the code uses. A function of the system is written as
    the tree writes them, "::name(" (a bare name may be a member or one of ours: open, close,
    send); macros, types and the prefixed libraries (CURL, S_ISDIR, in6_addr, gtk_...) count as
    they stand, unless another namespace qualifies them."""
    found = set()
    for m in re.finditer(r"(?P<qual>\b\w+::|::)?\b(?P<name>" + pattern + r")\b\s*(?P<paren>\()?", code):
        name, qual = m.group("name"), m.group("qual")
        before = code[:m.start()].rstrip()
        if qual and qual != "::":
            continue  # std::rename, fs::remove: not the system's
        if before.endswith(".") or before.endswith("->"):
            continue  # a member
        lower = re.fullmatch(r"[a-z][a-z0-9_]*", name) and name not in TYPES
        if lower and not m.group("paren"):
            continue  # a variable of ours (g_state) or a word
        if lower and not PREFIXED.match(name) and qual != "::":
            continue
        found.add(name)
    return found


def read_table(doc):
    section = doc.split("## Operating-system and desktop headers", 1)[1].split("\n## ", 1)[0]
    rows = {}
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 3 or not cells[0].startswith("`"):
            continue
        headers = set(re.findall(r"`([^`]+)`", cells[1]))
        for path in re.findall(r"`([^`]+)`", cells[0]):
            rows.setdefault(path, set()).update(headers)
    return rows


def family_of(header):
    return HEADER_FAMILY.get(header, header)


def main(root):
    root = Path(root)
    rows = read_table((root / "docs/ARCHITECTURE.md").read_text())
    problems = []
    for path in sorted(p for ext in ("*.cpp", "*.h", "*.c") for p in root.rglob(ext)):
        rel = path.relative_to(root).as_posix()
        if rel.startswith(SKIP) or "/tests/" in rel or "/node_modules/" in rel:
            continue
        free = rel.startswith(FREE)
        text = path.read_text(errors="replace")
        code = strip(text)
        included = {family_of(h) for h in INCLUDE.findall(code) if OS_HEADER.fullmatch(h) or h in FAMILIES}
        listed = rows.get(rel, set())
        for header in sorted(listed - included):
            problems.append(f"{rel}: the map lists <{header}>, which it does not include")
        if free:
            continue
        allowed = set(listed)
        for header in listed:
            allowed |= IMPLIES.get(header, set())
        if rel.startswith(FREE_BUT_DESKTOP):
            allowed |= set(FAMILIES) - DESKTOP
            allowed |= {h for h in included if h not in DESKTOP}
        for header in sorted(included - allowed):
            problems.append(f"{rel}: includes <{header}>; OS headers only in the ports, the host or a row of the map")
        for header, pattern in FAMILIES.items():
            if header in allowed:
                continue
            names = sorted(uses(code, pattern))
            if names:
                shown = ", ".join(names[:4]) + (f" and {len(names) - 4} more" if len(names) > 4 else "")
                problems.append(f"{rel}: uses {shown} (<{header}>) without a row of the map for it")
    for rel in sorted(rows):
        if not (root / rel).exists():
            problems.append(f"{rel}: the map lists a file that does not exist")
    for line in problems:
        print(line)
    if problems:
        print(f"{len(problems)} place(s) use the system outside docs/ARCHITECTURE.md's map", file=sys.stderr)
        return 1
    print(f"operating-system use matches the map ({len(rows)} listed files)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
