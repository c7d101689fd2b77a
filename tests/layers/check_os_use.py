#!/usr/bin/env python3
"""Operating-system and desktop headers and calls only where docs/ARCHITECTURE.md allows them.

Reads the table of the section "Operating-system and desktop headers" (file, headers, why) and
checks every C++ source of the tree:
  - outside the folders that may use the system freely, a file includes an OS header, or names a
    function, macro or type of one, only when its row lists that header; a header that arrives
    through another of ours does not hide what the file calls;
  - every row names a file that exists and includes each header the row lists (the map stays true);
  - no call whose result says whether it worked (libcurl's option setter) has that result dropped,
    in the program's code: a refused option would pass unseen.

    check_os_use.py SOURCE_DIR
"""
import re
import sys
from pathlib import Path

# The headers the table governs, each with what it declares: the functions, named as a call names
# them, and the macros and types, which count wherever they stand. The lists follow the headers of
# Debian's glibc, libcurl, GLib, GTK, WebKitGTK and libsecret, as far as a program like ours could
# reach for them.
FAMILIES = {
    "unistd.h": (r"access|alarm|chdir|chown|chroot|close|copy_file_range|dup|dup2|dup3|execl|execle|execlp"
                 r"|execv|execve|execvp|execvpe|faccessat|fchdir|fchown|fchownat|fdatasync|fexecve|fork"
                 r"|fsync|ftruncate|getcwd|getegid|getentropy|geteuid|getgid|gethostname|getlogin|getpgid"
                 r"|getpgrp|getpid|getppid|getsid|getuid|isatty|lchown|link|linkat|lseek|nice|pause|pipe"
                 r"|pipe2|pread|pwrite|read|readlink|readlinkat|rmdir|setgid|setpgid|setsid|setuid|sleep"
                 r"|symlink|symlinkat|sync|syncfs|sysconf|syscall|truncate|ttyname|unlink|unlinkat|usleep"
                 r"|vfork|write|_exit",
                 r"STD(IN|OUT|ERR)_FILENO|[RWXF]_OK|_SC_\w+|_PC_\w+"),
    "fcntl.h": (r"creat|fallocate|fcntl|name_to_handle_at|open|open_by_handle_at|openat|posix_fadvise"
                r"|posix_fallocate|readahead|splice|sync_file_range|tee|vmsplice",
                r"O_[A-Z]\w*|AT_[A-Z]\w*|F_(?!OK\b)[A-Z]\w*|FD_CLOEXEC|POSIX_FADV_\w+|SPLICE_F_\w+"),
    "sys/stat.h": (r"chmod|fchmod|fchmodat|fstat|fstatat|futimens|lchmod|lstat|mkdir|mkdirat|mkfifo|mkfifoat"
                   r"|mknod|mknodat|stat|statx|umask|utimensat",
                   r"S_IS\w+|S_I[RWX](USR|GRP|OTH)|S_IRWX[UGO]|S_IF\w+|UTIME_(NOW|OMIT)|STATX_\w+"),
    "dirent.h": (r"alphasort|closedir|dirfd|fdopendir|getdents64|opendir|readdir|readdir_r|rewinddir|scandir"
                 r"|scandirat|seekdir|telldir",
                 r"DIR|DT_[A-Z]+"),
    "sys/mman.h": (r"madvise|memfd_create|mincore|mlock|mlock2|mlockall|mmap|mprotect|mremap|msync|munlock"
                   r"|munlockall|munmap|posix_madvise|shm_open|shm_unlink",
                   r"MAP_\w+|PROT_\w+|MADV_\w+|MCL_\w+|MFD_\w+|MREMAP_\w+|MS_(ASYNC|SYNC|INVALIDATE)"),
    "sys/socket.h": (r"accept|accept4|bind|connect|getpeername|getsockname|getsockopt|listen|recv|recvfrom"
                     r"|recvmsg|send|sendmsg|sendto|setsockopt|shutdown|socket|socketpair",
                     r"AF_(?!INET6?\b)\w+|PF_\w+|SOCK_\w+|SOL_\w+|SO_\w+|MSG_\w+|SHUT_(RD|WR|RDWR)|SCM_\w+|CMSG_\w+"
                     r"|socklen_t"),
    "sys/un.h": (r"", r"SUN_LEN"),
    # The two address families come with the addresses they name.
    "netinet/in.h": (r"", r"AF_INET6?|IN6?_IS_\w+|INADDR_\w+|IPPROTO_\w+|in_port_t|in_addr_t"),
    "arpa/inet.h": (r"htonl|htons|inet_addr|inet_aton|inet_ntoa|inet_ntop|inet_pton|ntohl|ntohs", r""),
    "poll.h": (r"poll|ppoll", r"POLL(IN|OUT|ERR|HUP|NVAL|PRI|RDHUP|RDNORM|RDBAND|WRNORM|WRBAND)|nfds_t"),
    "signal.h": (r"kill|killpg|raise|sigaction|sigaddset|sigdelset|sigemptyset|sigfillset|sigismember"
                 r"|signal|sigprocmask|sigtimedwait|sigwait|sigwaitinfo",
                 r"SIG(HUP|INT|QUIT|KILL|TERM|STOP|CONT|CHLD|PIPE|ALRM|USR1|USR2|SEGV|ABRT|BUS|TSTP|TTIN|TTOU"
                 r"|WINCH|RTMIN|RTMAX)|SIG_(BLOCK|UNBLOCK|SETMASK|IGN|DFL|ERR)|SA_\w+|sigset_t|siginfo_t"),
    "spawn.h": (r"posix_spawnp?|posix_spawn\w+", r"POSIX_SPAWN_\w+"),
    "sys/wait.h": (r"wait|wait3|wait4|waitid|waitpid",
                   r"W(IFEXITED|EXITSTATUS|IFSIGNALED|TERMSIG|IFSTOPPED|STOPSIG|IFCONTINUED|NOHANG|UNTRACED"
                   r"|EXITED|STOPPED|CONTINUED|NOWAIT)|P_(PID|PIDFD|PGID|ALL)"),
    "sys/syscall.h": (r"", r"SYS_\w+|__NR_\w+"),
    "sys/pidfd.h": (r"pidfd_\w+", r"PIDFD_\w+"),
    "sys/eventfd.h": (r"eventfd|eventfd_read|eventfd_write", r"EFD_\w+"),
    "sys/prctl.h": (r"prctl", r"PR_[A-Z]\w*"),
    "sys/resource.h": (r"getpriority|getrlimit|getrusage|prlimit|setpriority|setrlimit", r"RLIMIT_\w+|RLIM_\w+"),
    "sys/file.h": (r"flock", r"LOCK_(SH|EX|NB|UN)"),
    "linux/openat2.h": (r"", r"RESOLVE_\w+"),
    "pthread.h": (r"pthread_\w+", r"PTHREAD_\w+|pthread_\w+_t"),
    "dlfcn.h": (r"dladdr|dlclose|dlerror|dlopen|dlsym", r"RTLD_\w+"),
    "curl/curl.h": (r"curl_\w+", r"CURL\w*|curl_\w+_t|curl_off_t"),
    "glib.h": (r"g_\w+", r"G_\w+|g(char|int|uint|boolean|pointer|size|ssize|double|int64|uint64)"
                         r"|G(Error|Variant\w*|MainContext|MainLoop|Source\w*|HashTable|KeyFile\w*|Bytes|List|SList)"),
    "gio/gio.h": (r"g_(dbus|file|application|settings|subprocess|cancellable|unix)_\w+",
                  r"G_(DBUS|FILE|APPLICATION|SUBPROCESS)_\w+|G(DBus\w+|File\w*|Application|Cancellable|Subprocess)"),
    "gtk/gtk.h": (r"gtk_\w+|gdk_\w+", r"GTK_\w+|GDK_\w+|Gtk[A-Z]\w+|Gdk[A-Z]\w+"),
    "webkit2/webkit2.h": (r"webkit_\w+", r"WEBKIT_\w+|WebKit[A-Z]\w+"),
    "libsecret/secret.h": (r"secret_(password|service|item|collection|schema|value|attributes|prompt|backend)_\w+",
                           r"SECRET_\w+|Secret(Schema|Service|Item|Collection|Value|Prompt)\b(?!::)"),
}
# Structures of a header, named as `struct name`.
STRUCTS = {
    "sys/stat.h": "stat|statx",
    "dirent.h": "dirent",
    "sys/socket.h": "sockaddr|sockaddr_storage|msghdr|cmsghdr|ucred",
    "sys/un.h": "sockaddr_un",
    "netinet/in.h": "sockaddr_in|sockaddr_in6|in_addr|in6_addr",
    "poll.h": "pollfd",
    "signal.h": "sigaction",
    "linux/openat2.h": "open_how",
    "sys/resource.h": "rlimit|rusage",
}
# Types of these headers that count without `struct`, as the tree writes them.
BARE_TYPES = {"netinet/in.h": "sockaddr_in|sockaddr_in6|in_addr|in6_addr", "linux/openat2.h": "open_how"}
# Library functions told by their prefix: a bare call of one is the library's.
PREFIXED = re.compile(r"(g|gtk|gdk|webkit|curl|pthread|posix_spawn|pidfd|secret_[a-z]+)_")
# Any other header of these forms is an OS or desktop header too.
OS_HEADER = re.compile(r"(unistd|fcntl|poll|signal|spawn|pthread|dirent|sched|termios|pwd|grp|dlfcn|netdb|ifaddrs)\.h"
                       r"|(sys|netinet|arpa|linux|net)/.+"
                       r"|(glib|gio|gtk|gdk|webkit2|libsecret|libsoup|libdbusmenu-glib|curl|X11)(/.+|\.h)")
# Headers that fall under a family's name though they are another file.
HEADER_FAMILY = {"glib-unix.h": "glib.h", "gio/gunixfdlist.h": "gio/gio.h", "gdk/gdkx.h": "gtk/gtk.h"}

DESKTOP = {"glib.h", "gio/gio.h", "gtk/gtk.h", "webkit2/webkit2.h", "libsecret/secret.h"}
DESKTOP_HEADER = re.compile(r"(glib|gio|gtk|gdk|webkit2|libsecret|libsoup|libdbusmenu-glib|X11)(/.+|\.h)")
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
# Words after which a name is called, not declared: `return unlink(p)`.
EXPRESSION_WORDS = {"return", "co_return", "co_await", "co_yield", "throw", "else", "case", "do", "not", "and",
                    "or", "sizeof", "decltype", "new", "delete"}


def strip(text):
    """The code without comments, string and character literals."""
    out = re.sub(r'R"(\w*)\((?:.|\n)*?\)\1"', '""', text)
    out = re.sub(r'//[^\n]*|/\*(?:.|\n)*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                 lambda m: "" if m.group(0).startswith("/") else '""', out)
    return out


def _declares(before):
    """Whether the code just before a name makes it a declaration (`int close(`, `Result<void> read(`,
    `Reader&& read)`), not a call: a type stands there, not an operator or a word of an expression."""
    if re.search(r"[\w>][*&]{1,2}$", before) or before.endswith(">"):
        return not before.endswith("->")
    word = re.search(r"\b([A-Za-z_]\w*)$", before)
    return bool(word) and word.group(1) not in EXPRESSION_WORDS


def declared_names(code, pattern):
    """The names of `pattern` that the code declares itself: its functions, members, variables and
    parameters. A bare call of one reaches ours (a member, our namespace, a lambda), as C++'s lookup
    does; the system's function is then written "::name("."""
    names = set()
    for m in re.finditer(r"\b(?:" + pattern + r")\b", code):
        before = code[:m.start()].rstrip()
        if before.endswith(("::", ".", "->")):
            continue
        if _declares(before):
            names.add(m.group(0))
    return names


def uses(code, functions, marks, structs="", ours=frozenset()):
    """The names of one header that the code uses, each with the first line it is on.

    A function counts as a call, bare or written "::name(" as the tree writes them, unless it is a
    member (`.`, `->`), another scope's (`std::remove`, `ports::remove_file`), a declaration, or a
    name of `ours` (declared by the file itself). Macros and types count as they stand, unless
    another scope qualifies them; structures count as `struct name`."""
    found = {}

    def add(name, at):
        found.setdefault(name, code.count("\n", 0, at) + 1)

    def scope_of(at):
        before = code[:at].rstrip()
        if before.endswith(("->", ".")):
            return "member", before
        if before.endswith("::"):
            outer = before[:-2].rstrip()
            return ("global" if not outer or not (outer[-1].isalnum() or outer[-1] in "_>") else "other"), outer
        return "bare", before

    if functions:
        for m in re.finditer(r"\b(?:" + functions + r")\b", code):
            name, (scope, before) = m.group(0), scope_of(m.start())
            after = code[m.end():]
            called = re.match(r"\s*\(", after) is not None
            # A function's address taken (`= unlink;`, `f(unlink)`) uses it as much as a call.
            taken = re.match(r"\s*[;,)]", after) is not None and re.search(r"[=(,&]$", before) is not None
            if scope == "global":
                add(name, m.start())
            elif scope == "bare" and called and not _declares(before):
                if PREFIXED.match(name) or name not in ours:
                    add(name, m.start())
            elif scope == "bare" and taken and name not in ours:
                add(name, m.start())
    if marks:
        for m in re.finditer(r"\b(?:" + marks + r")\b", code):
            if scope_of(m.start())[0] in ("bare", "global"):
                add(m.group(0), m.start())
    if structs:
        for m in re.finditer(r"\bstruct\s+(?:::)?\s*(" + structs + r")\b", code):
            add("struct " + m.group(1), m.start())
    return found


# libcurl's calls that say whether they worked: the program makes them only in WRAPPERS, whose
# [[nodiscard]] functions the compiler holds to be looked at (and which poisons the bare names for
# the files that include it).
WRAPPED = r"curl_easy_setopt|curl_easy_getinfo|curl_share_setopt|curl_easy_perform|curl_global_init"
WRAPPERS = "core/curl_calls.h"
# Calls whose result must be looked at, in the program's code (not its tests, benchmarks or the demo
# game): as a statement of their own, cast to void (either way) or given to std::ignore, the result
# is dropped. The wrappers count too, however the compiler would let the drop pass.
MUST_CHECK = WRAPPED + r"|curl_url_set|curl_url_get|curl::\w+"
DROPPED = re.compile(r"(?:\A|[;{}:]|\belse|\bdo|\)|\(\s*void\s*\)|\bstatic_cast\s*<\s*void\s*>\s*\("
                     r"|\bstd::ignore\s*=)\s*(?:::\s*)?(?:(?:pelmoran::)?core::)?(" + MUST_CHECK + r")\s*\(")
CALLED = re.compile(r"(?<![\w:.>])(?:::\s*)?(" + WRAPPED + r")\s*\(")


def code_only(text):
    """A source text without comments and strings, which keep their lines."""
    return re.sub(r'//[^\n]*|/\*(?:.|\n)*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                  lambda m: "\n" * m.group(0).count("\n") if m.group(0).startswith("/") else '""', text)


def dropped_results(text):
    """The calls of MUST_CHECK in a source text whose result is dropped, as (name, line)."""
    code = code_only(text)
    return [(m.group(1), code.count("\n", 0, m.start(1)) + 1) for m in DROPPED.finditer(code)]


def unwrapped_calls(text):
    """The calls of WRAPPED in a source text, as (name, line): outside WRAPPERS each is one the
    compiler does not hold to be looked at."""
    code = code_only(text)
    return [(m.group(1), code.count("\n", 0, m.start(1)) + 1) for m in CALLED.finditer(code)]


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


def read_named(doc):
    """{file: every name its row writes in backticks}: a row grants the calls it names, not its
    headers' every function."""
    section = doc.split("## Operating-system and desktop headers", 1)[1].split("\n## ", 1)[0]
    named = {}
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 3 or not cells[0].startswith("`"):
            continue
        for path in re.findall(r"`([^`]+)`", cells[0]):
            named.setdefault(path, set()).update(re.findall(r"`([^`]+)`", " ".join(cells[1:])))
    return named


def family_of(header):
    return HEADER_FAMILY.get(header, header)


def own_code(path, code):
    """The code whose declarations a file's bare calls may reach: the file and its own header."""
    header = path.with_suffix(".h")
    if path.suffix != ".h" and header.exists():
        return code + "\n" + strip(header.read_text(errors="replace"))
    return code


# Libraries of their own prefix (libcurl, GLib and the desktop's) are granted whole by their header.
WHOLE_LIBRARIES = DESKTOP | {"curl/curl.h"}


def check_file(rel, code, listed, own, named=frozenset()):
    """The problems of one file outside the free folders."""
    problems = []
    included = {family_of(h) for h in INCLUDE.findall(code) if OS_HEADER.fullmatch(h) or h in FAMILIES}
    allowed = set(listed)
    for header in listed:
        allowed |= IMPLIES.get(header, set())
    if rel.startswith(FREE_BUT_DESKTOP):
        allowed |= set(FAMILIES) - DESKTOP
        allowed |= {h for h in included if h not in DESKTOP and not DESKTOP_HEADER.fullmatch(h)}
    for header in sorted(included - allowed):
        problems.append(f"{rel}: includes <{header}>; OS headers only in the ports, the host or a row of the map")
    for header, (functions, marks) in FAMILIES.items():
        if header in listed and header not in WHOLE_LIBRARIES and functions and not rel.startswith(FREE_BUT_DESKTOP):
            found = uses(code, functions, "", "", declared_names(own, functions))
            for name in sorted(set(found) - set(named), key=lambda name: (found[name], name)):
                problems.append(f"{rel}: calls {name} (line {found[name]}) of <{header}>, which its row of the map"
                                " does not name")
            continue
        if header in allowed:
            continue
        ours = declared_names(own, functions) if functions else set()
        marks = "|".join(filter(None, [marks, BARE_TYPES.get(header, "")]))
        found = uses(code, functions, marks, STRUCTS.get(header, ""), ours)
        if found:
            names = sorted(found, key=lambda name: (found[name], name))
            shown = ", ".join(f"{name} (line {found[name]})" for name in names[:4])
            more = f" and {len(names) - 4} more" if len(names) > 4 else ""
            problems.append(f"{rel}: uses {shown}{more} of <{header}> without a row of the map for it")
    return problems


def main(root):
    root = Path(root)
    doc = (root / "docs/ARCHITECTURE.md").read_text()
    rows, named = read_table(doc), read_named(doc)
    problems = []
    for path in sorted(p for ext in ("*.cpp", "*.h", "*.c") for p in root.rglob(ext)):
        rel = path.relative_to(root).as_posix()
        if rel.startswith(SKIP) or "/tests/" in rel or "/node_modules/" in rel:
            continue
        text = path.read_text(errors="replace")
        code = strip(text)
        listed = rows.get(rel, set())
        included = {family_of(h) for h in INCLUDE.findall(code)}
        for header in sorted(listed - included):
            problems.append(f"{rel}: the map lists <{header}>, which it does not include")
        if not rel.startswith(FREE):
            problems += check_file(rel, code, listed, own_code(path, code), named.get(rel, set()))
        if not rel.startswith(("tests/", "bench/", "devplatform/")):
            problems += [f"{rel}:{line}: the result of {name} is dropped; a refused option or a failed call would"
                         " pass unseen"
                         for name, line in dropped_results(text)]
            if rel != WRAPPERS:
                problems += [f"{rel}:{line}: calls {name} itself; libcurl's calls that say whether they worked go"
                             f" through {WRAPPERS}, whose results the compiler holds to be looked at"
                             for name, line in unwrapped_calls(text)]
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
