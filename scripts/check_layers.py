#!/usr/bin/env python3
"""Checks the include graph of src/, sim/ and tools/ against the CMake
targets (run through scripts/check-layers.sh).

Each folder of src/ is one layer; sim/ and tools/ sit on top. Two rules:

  1. no include cycle between folders;
  2. no upward include: a file includes another folder's header only when
     the target the file is built into links that folder's library, directly
     or through the PUBLIC links of what it links (CMake's own rule for whose
     headers a target may use).

The allowed edges come from the add_library, add_executable and
target_link_libraries lines of each folder's CMakeLists.txt, so a new link or
a new folder needs no edit here. A file belongs to the target that lists it;
a header, or a source no target lists, to the target of its folder that
builds the source of the same name (or its per-system foo_posix.cc or
foo_win32.cc), or else to any library of its folder. Sources added with
target_sources count as listed.
"nivar_version.h" is the header of the nivar_version target (top
CMakeLists.txt).

Prints the folder graph, bottom layer first, and exits 0; or prints each
offending include and each cycle and exits 1.
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_SUFFIXES = (".cc", ".h")
VERSION_HEADER = "nivar_version.h"
VERSION_TARGET = "nivar_version"
VISIBILITY = ("PUBLIC", "PRIVATE", "INTERFACE")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_folders():
    """The folders checked, each one layer: src/<name>, sim, tools."""
    src = os.path.join(ROOT, "src")
    folders = sorted("src/" + d for d in os.listdir(src)
                     if os.path.isfile(os.path.join(src, d, "CMakeLists.txt")))
    return folders + ["sim", "tools"]


def cmake_commands(path):
    """(name, [arguments]) of each command of a CMakeLists.txt. Comments,
    quoted arguments and bracket arguments ([=[ ... ]=], generated file
    contents) are read past and left out: no target is named in them."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    commands, i, n = [], 0, len(text)
    name, args, depth, word = None, [], 0, ""

    def end_word():
        nonlocal word
        if word and name is not None:
            args.append(word)
        word = ""

    while i < n:
        c = text[i]
        bracket = re.match(r"#?\[(=*)\[", text[i:i + 64])
        if bracket:  # a bracket argument or bracket comment
            close = text.find("]" + bracket.group(1) + "]", i)
            i = n if close < 0 else close + len(bracket.group(1)) + 2
            end_word()
        elif c == "#":
            eol = text.find("\n", i)
            i = n if eol < 0 else eol
            end_word()
        elif c == '"':
            i += 1
            while i < n and text[i] != '"':
                i += 2 if text[i] == "\\" else 1
            i += 1
            end_word()
        elif c == "(":
            if name is None:
                name, args, depth, word = word, [], 1, ""
            else:
                depth += 1
                end_word()
            i += 1
        elif c == ")":
            end_word()
            depth -= 1
            if name is not None and depth == 0:
                commands.append((name, args))
                name = None
            i += 1
        elif c.isspace():
            if name is not None:
                end_word()
            i += 1
        else:
            word += c
            i += 1
    return commands


class Target:
    """A library or program of a folder's CMakeLists.txt: its sources and
    what it links, with the visibility of each link."""

    def __init__(self, name, folder, is_library):
        self.name = name
        self.folder = folder
        self.is_library = is_library
        self.sources = []  # paths relative to ROOT
        self.links = {}  # target name -> visibility


def read_targets(folders):
    """Every target of the folders' CMakeLists.txt files, by name."""
    targets = {VERSION_TARGET: Target(VERSION_TARGET, None, True)}
    # Links are read after every target is known: a CMakeLists.txt may link
    # a target that a later folder defines.
    links = []
    for folder in folders:
        cmake = os.path.join(ROOT, folder, "CMakeLists.txt")
        for name, args in cmake_commands(cmake):
            if name in ("add_library", "add_executable", "target_sources") and args:
                if name == "target_sources":
                    # A source one system builds (foo_posix.cc, foo_win32.cc)
                    # belongs to the target it is added to.
                    if args[0] not in targets:
                        continue
                    t = targets[args[0]]
                else:
                    t = targets.setdefault(args[0], Target(args[0], folder, name == "add_library"))
                for a in args[1:]:
                    a = a.replace("${PROJECT_SOURCE_DIR}/", "").replace(
                        "${CMAKE_CURRENT_SOURCE_DIR}/", folder + "/")
                    if "$" in a or not a.endswith(SOURCE_SUFFIXES):
                        continue  # generated files and keywords (STATIC, INTERFACE)
                    if not a.startswith(tuple(f + "/" for f in folders)):
                        a = folder + "/" + a
                    t.sources.append(os.path.normpath(a))
            elif name == "target_link_libraries" and args:
                links.append((args[0], args[1:]))
    for name, args in links:
        visibility = "PUBLIC"  # the plain signature
        for a in args:
            if a in VISIBILITY:
                visibility = a
            elif a in targets and name in targets:
                # A target linked twice keeps its widest visibility.
                if targets[name].links.get(a) != "PUBLIC":
                    targets[name].links[a] = visibility
    return targets


def reachable(targets, name):
    """The targets whose headers `name` may include: itself, what it links,
    and the PUBLIC/INTERFACE links of those, transitively."""
    seen = {name}
    todo = list(targets[name].links)
    while todo:
        t = todo.pop()
        if t in seen:
            continue
        seen.add(t)
        todo.extend(d for d, v in targets[t].links.items() if v != "PRIVATE")
    return seen


def owner_of(path, folder, targets, listed):
    """The targets a file of `folder` is built into (see the module text)."""
    if path in listed:
        return [listed[path]]
    stem = os.path.splitext(path)[0]
    # A header whose source is one file per system: foo_posix.cc, foo_win32.cc.
    for source in (stem + ".cc", stem + "_posix.cc", stem + "_win32.cc"):
        if source in listed:
            return [listed[source]]
    return [t.name for t in targets.values() if t.folder == folder and t.is_library]


def include_folder(include, folders):
    """The folder a quoted include names, or None for one outside the layers."""
    if include == VERSION_HEADER:
        return VERSION_HEADER
    for f in folders:
        short = f[len("src/"):] if f.startswith("src/") else f
        if include.startswith(short + "/"):
            return f
    return None


def main():
    folders = layer_folders()
    targets = read_targets(folders)
    listed = {}
    for t in targets.values():
        for s in t.sources:
            listed.setdefault(s, t.name)

    edges = {}  # (from folder, to folder) -> first include seen
    offences = []
    files = 0
    for folder in folders:
        for dirpath, _, names in os.walk(os.path.join(ROOT, folder)):
            for n in sorted(names):
                if not n.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(dirpath, n), ROOT)
                owners = owner_of(path, folder, targets, listed)
                allowed = set()
                for o in owners:
                    allowed |= reachable(targets, o)
                files += 1
                with open(os.path.join(ROOT, path), encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        to = include_folder(m.group(1), folders)
                        if to is None or to == folder:
                            continue
                        where = "%s:%d: #include \"%s\"" % (path, number, m.group(1))
                        edges.setdefault((folder, to), where)
                        if to == VERSION_HEADER:
                            homes = [VERSION_TARGET]
                        else:
                            homes = [t.name for t in targets.values()
                                     if t.folder == to and t.is_library]
                        if not allowed & set(homes):
                            offences.append("%s\n    %s is built into %s, which does not link %s" % (
                                where, path, " or ".join(owners) or "no target",
                                " or ".join(homes) or "a library of " + to))

    graph = {f: sorted(to for (fr, to) in edges if fr == f) for f in folders + [VERSION_HEADER]}
    cycles = find_cycles(graph)

    if offences or cycles:
        for o in offences:
            print("upward include: " + o)
        for c in cycles:
            print("include cycle: " + " -> ".join(c + [c[0]]))
            for a, b in zip(c, c[1:] + [c[0]]):
                print("    " + edges[(a, b)])
        print("check-layers: %d upward include(s), %d cycle(s) in %d files" %
              (len(offences), len(cycles), files))
        return 1

    print("Include graph (level, folder -> the folders it includes), bottom first:")
    order, level = by_level(graph)
    width = max(len(f) for f in order)
    for f in order:
        print("  %d %-*s -> %s" % (level[f], width, f, " ".join(graph[f]) or "(none)"))
    print("check-layers: no cycle, no upward include in %d files" % files)
    return 0


def find_cycles(graph):
    """The strongly connected groups of more than one folder (Tarjan)."""
    index, low, stack, on, groups = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in graph.get(v, []):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(cycle_in(graph, sorted(group)))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return groups


def cycle_in(graph, group):
    """One shortest cycle through the first folder of a strongly connected
    group."""
    start = group[0]
    parent = {}
    todo = [start]
    while todo:
        v = todo.pop(0)
        for w in graph[v]:
            if w not in group:
                continue
            if w == start:
                path = [v]
                while path[-1] != start:
                    path.append(parent[path[-1]])
                return list(reversed(path))
            if w not in parent:
                parent[w] = v
                todo.append(w)
    return group


def by_level(graph):
    """Folders by level (0 includes no other folder, each other one level
    above the highest it includes), then by name. Only called on a graph
    without cycles."""
    level = {}

    def visit(v):
        if v not in level:
            level[v] = 1 + max((visit(w) for w in graph.get(v, [])), default=-1)
        return level[v]

    for v in graph:
        visit(v)
    return sorted(graph, key=lambda v: (level[v], v)), level


if __name__ == "__main__":
    sys.exit(main())
