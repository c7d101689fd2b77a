#!/usr/bin/env python3
"""The table "Which way the native libraries depend" of docs/ARCHITECTURE.md against CMake's own
graph of direct links (cmake --graphviz), both ways: every library of ours has its row, and each
row names exactly the libraries of ours that it links.

    check_link_table.py SOURCE_DIR DEPS_DOT
"""
import re
import sys
from pathlib import Path


def ours(name):
    return name.startswith("pelmoran_") or name == "pelmoran-launcher"


def short(name):
    return name[len("pelmoran_"):] if name.startswith("pelmoran_") else name


def read_graph(dot):
    labels = dict(re.findall(r'"(node\d+)"\s*\[\s*label\s*=\s*"([^"]+)"', dot))
    links = {}
    for name in labels.values():
        # Test programs, and each library's headers compiled on their own, are no libraries.
        if ours(name) and not name.endswith(("_tests", "_headers")):
            links.setdefault(name, set())
    for source, target in re.findall(r'"(node\d+)"\s*->\s*"(node\d+)"', dot):
        a, b = labels[source], labels[target]
        if a in links and ours(b):
            links[a].add(short(b))
    return links


class TableError(Exception):
    pass


def read_table(doc):
    """The link table's rows. A line of the table that cannot be read stops the check, so a
    reformatted table fails loudly instead of leaving libraries without a row."""
    heading = "## Which way the native libraries depend"
    if heading not in doc:
        raise TableError(f"docs/ARCHITECTURE.md has no section \"{heading[3:]}\"")
    section = doc.split(heading, 1)[1].split("\n## ", 1)[0]
    section = re.sub(r"^```.*?^```", "", section, flags=re.M | re.S)  # the drawing above the table
    rows = {}
    for line in section.splitlines():
        line = line.strip()
        if not line.startswith("|") or re.fullmatch(r"\|[\s:|-]+\|", line):
            continue
        cells = [c.strip() for c in line.strip("|").split("|")]
        if cells == ["library", "links"]:
            continue
        if len(cells) != 2 or not re.fullmatch(r"`[\w-]+`", cells[0]):
            raise TableError(f"docs/ARCHITECTURE.md's link table: cannot read the line {line!r}; "
                             "a row is | `library` | links |")
        name = cells[0].strip("`")
        named = re.sub(r"\([^)]*\)", "", cells[1])
        rows[name] = {word for word in re.split(r"[,\s]+", named) if re.fullmatch(r"[a-z_]+", word)} - {
            "nothing", "of", "ours", "and"}
    if not rows:
        raise TableError("docs/ARCHITECTURE.md's link table has no rows")
    return rows


def main(root, dot_path):
    graph = read_graph(Path(dot_path).read_text())
    try:
        table = read_table((Path(root) / "docs/ARCHITECTURE.md").read_text())
    except TableError as e:
        print(e)
        return 1
    problems = []
    for name in sorted(set(graph) | set(table)):
        if name not in table:
            problems.append(f"`{name}` links {', '.join(sorted(graph[name])) or 'nothing of ours'}: no row in the map")
        elif name not in graph:
            problems.append(f"`{name}` has a row in the map but no such library is built")
        elif graph[name] != table[name]:
            missing, extra = sorted(graph[name] - table[name]), sorted(table[name] - graph[name])
            if missing:
                problems.append(f"`{name}` links {', '.join(missing)}, which its row leaves out")
            if extra:
                problems.append(f"`{name}`'s row names {', '.join(extra)}, which it does not link")
    for line in problems:
        print(line)
    if problems:
        print("docs/ARCHITECTURE.md's link table differs from cmake --graphviz", file=sys.stderr)
        return 1
    print(f"the link table matches cmake --graphviz ({len(table)} rows)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
