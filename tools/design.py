#!/usr/bin/env python3
"""Writes the parts of docs/design.md and docs/design.dot that the build can
tell, from the rate_layer(...) declarations of rate/CMakeLists.txt and the
tree itself, and renders docs/design.svg from design.dot with Graphviz.

    python3 tools/design.py          rewrite them
    python3 tools/design.py --check  change nothing; fail, naming each
                                     difference, when a file differs from
                                     what this makes, or when design.md
                                     quotes a name() or a path the tree
                                     does not have

The generated parts sit between marker comments (<!-- NAME:begin --> and
<!-- NAME:end --> in design.md, // layers:begin and // layers:end in
design.dot); everything outside them is written by hand. Sizes are lines
of C++ rounded to two figures, so that a small edit does not change them.
Standard library only; the picture needs `dot` (Debian: graphviz).
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
from collections import OrderedDict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATE = "rate"
DESIGN_MD = "docs/design.md"
DESIGN_DOT = "docs/design.dot"
DESIGN_SVG = "docs/design.svg"
CXX = (".cpp", ".hpp", ".h")


# --- The tree ---------------------------------------------------------------

def tree_files():
    """The project's files, relative to the root: git's list where there is
    one (tracked, or new and not ignored, so that a build directory does not
    count), else a walk that skips build/ and hidden folders."""
    try:
        out = subprocess.run(["git", "ls-files", "-z", "--cached", "--others",
                              "--exclude-standard"], cwd=ROOT, check=True,
                             capture_output=True).stdout.decode()
        # A file mid-merge is listed once a stage: it counts once.
        files = set(f for f in out.split("\0") if f)
        # A file deleted but not yet committed is not part of the tree.
        return sorted(f for f in files if os.path.isfile(os.path.join(ROOT, f)))
    except (OSError, subprocess.CalledProcessError):
        files = []
        for top, dirs, names in os.walk(ROOT):
            dirs[:] = [d for d in dirs if not d.startswith(".") or d == ".ci"]
            if top == ROOT:
                dirs[:] = [d for d in dirs if d != "build"]
            for n in names:
                files.append(os.path.relpath(os.path.join(top, n), ROOT).replace(os.sep, "/"))
        return sorted(files)


def read(path):
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        return f.read()


def line_count(path):
    with open(os.path.join(ROOT, path), "rb") as f:
        return f.read().count(b"\n")


def about(n):
    """n to two significant figures, thousands set apart as the prose does."""
    if n >= 100:
        scale = 10 ** (len(str(n)) - 2)
        n = (n + scale // 2) // scale * scale
    return f"{n:,}".replace(",", " ")


def size(paths):
    files = [p for p in paths if p.endswith(CXX)]
    return len(files), sum(line_count(p) for p in files)


def size_text(paths):
    files, lines = size(paths)
    return f"{files} file{'s' if files != 1 else ''}, about {about(lines)} lines"


# --- rate/CMakeLists.txt ----------------------------------------------------

TOKEN = re.compile(r"""
    (?P<bracket>\[(?P<eq>=*)\[.*?\](?P=eq)\])
  | (?P<comment>\#\[(?P<ceq>=*)\[.*?\](?P=ceq)\]|\#[^\n]*)
  | (?P<quoted>"(?:\\.|[^"\\])*")
  | (?P<open>\()
  | (?P<close>\))
  | (?P<newline>\n)
  | (?P<space>[ \t\r]+)
  | (?P<word>(?:\\.|[^\s()#"\\])+)
""", re.S | re.X)


def cmake_commands(text):
    """The top-level commands of a CMake file as (name, args, line, comment):
    args unquoted, comment the # lines directly above the command (no blank
    line between). Bodies of function() and macro() are skipped: they
    declare, not call."""
    commands = []
    pending = []          # the comment lines above the next command
    blank = True          # nothing yet on the current line
    pos, line = 0, 1
    depth, name, args, start = 0, None, [], 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            raise SystemExit(f"design.py: cannot read rate/CMakeLists.txt at line {line}")
        kind, tok = m.lastgroup, m.group(0)
        pos = m.end()
        if kind == "newline":
            line += 1
            if depth == 0 and name is None and blank:
                pending = []
            blank = True
            continue
        if kind == "space":
            continue
        blank = False
        if kind == "comment":
            if depth == 0 and name is None:
                pending.append(tok.lstrip("#").strip())
            line += tok.count("\n")
            continue
        if depth == 0:
            if kind == "word" and name is None:
                name, start = tok.lower(), line
                continue
            if kind == "open" and name is not None:
                depth, args = 1, []
                continue
            raise SystemExit(f"design.py: unexpected {tok!r} at rate/CMakeLists.txt:{line}")
        if kind == "open":
            depth += 1
            args.append("(")
        elif kind == "close":
            depth -= 1
            if depth == 0:
                commands.append((name, args, start, pending))
                pending, name = [], None
            else:
                args.append(")")
        elif kind == "quoted":
            args.append(tok[1:-1])
            line += tok.count("\n")
        elif kind == "bracket":
            args.append(re.sub(r"^\[=*\[\n?|\]=*\]$", "", tok))
            line += tok.count("\n")
        else:
            args.append(tok)
    top, inside = [], 0
    for c in commands:
        if c[0] in ("function", "macro"):
            inside += 1
        elif c[0] in ("endfunction", "endmacro"):
            inside -= 1
        elif inside == 0:
            top.append(c)
    return top


def expand(arg, variables):
    """Every value an argument can take: ${var} as each value the file sets."""
    m = re.search(r"\$\{(\w+)\}", arg)
    if not m:
        return [arg]
    values = variables.get(m.group(1))
    if not values:
        raise SystemExit(f"design.py: rate/CMakeLists.txt uses ${{{m.group(1)}}}, which it does not set")
    out = []
    for v in sorted(values):
        out += expand(arg[:m.start()] + v + arg[m.end():], variables)
    return out


class Layer:
    pass


def read_layers(files):
    commands = cmake_commands(read(f"{RATE}/CMakeLists.txt"))
    variables = OrderedDict()
    for name, args, _, _ in commands:
        if name == "set" and len(args) == 2:
            variables.setdefault(args[0], [])
            if args[1] not in variables[args[0]]:
                variables[args[0]].append(args[1])
    keywords = ("FOLDER", "SOURCES", "HEADER_FILES", "USES", "HEADERS", "PACKAGES")
    layers = []
    for name, args, line, comment in commands:
        if name != "rate_layer":
            continue
        layer = Layer()
        layer.name = args[0]
        layer.line = line
        fields = {k: [] for k in keywords}
        key = None
        for a in args[1:]:
            if a in keywords:
                key = a
            elif key is None:
                raise SystemExit(f"design.py: rate/CMakeLists.txt:{line}: {a!r} before a keyword")
            else:
                fields[key].append(a)
        if len(fields["FOLDER"]) != 1:
            raise SystemExit(f"design.py: rate/CMakeLists.txt:{line}: rate_layer({layer.name}) has no FOLDER")
        layer.folder = fields["FOLDER"][0]
        layer.platform = any("${" in s for s in fields["SOURCES"])
        layer.sources = [s for a in fields["SOURCES"] for s in expand(a, variables)]
        layer.header_files = [s for a in fields["HEADER_FILES"] for s in expand(a, variables)]
        layer.uses = fields["USES"]
        layer.headers = fields["HEADERS"]
        layer.packages = fields["PACKAGES"]
        # A comment belongs to the declarations right below it, up to the
        # next comment or the next other command.
        layer.comment = " ".join(comment) if comment else None
        layers.append(layer)
    names = {l.name for l in layers}
    for l in layers:
        for u in l.uses:
            if u not in names:
                raise SystemExit(f"design.py: rate_layer({l.name}) uses {u}, which no rate_layer declares")
    # Each file of a folder to one layer: those a declaration lists, then the
    # header of each source, as the include check reads it (one header for
    # both platform halves).
    tracked = set(files)
    owner = {}
    for l in layers:
        for f in l.sources + l.header_files:
            path = f"{RATE}/{f}"
            if path not in tracked:
                raise SystemExit(f"design.py: rate_layer({l.name}) lists {f}, which the tree does not have")
            owner.setdefault(path, l)
    for l in layers:
        for f in l.sources:
            # A platform file's two halves share one header, name_os.hpp.
            header = f"{RATE}/" + re.sub(r"\.cpp$", ".hpp", re.sub(r"(_posix|_win32)\.cpp$", "_os.hpp", f))
            if header in tracked:
                owner.setdefault(header, l)
    for l in layers:
        l.files = sorted(p for p, o in owner.items() if o is l)
    # The programs: add_executable() with the rate_ libraries it links.
    programs = []
    for name, args, line, _ in commands:
        if name == "add_executable" and args and "${" not in args[0]:
            prog = Layer()
            prog.name = args[0]
            prog.files = [f"{RATE}/{a}" for a in args[1:] if f"{RATE}/{a}" in tracked]
            prog.links = []
            for n2, a2, _, _ in commands:
                if n2 == "target_link_libraries" and a2 and a2[0] == prog.name:
                    prog.links += [a[len("rate_"):] for a in a2[1:]
                                   if a.startswith("rate_") and a[len("rate_"):] in names]
            programs.append(prog)
    return layers, programs, owner


def code(s):
    return f"`{s}`"


def may_use(l):
    parts = [code(u) for u in l.uses]
    parts += [f"headers of {code(h + '/')}" for h in l.headers]
    parts += [code(p) for p in l.packages]
    return ", ".join(parts) if parts else "nothing of rate/"


def rel(path, folder):
    return path[len(f"{RATE}/{folder}/"):] if path.startswith(f"{RATE}/{folder}/") else path[len(RATE) + 1:]


def layers_block(layers, programs, owner, files):
    out = []
    out.append("| library (`rate_…`) | folder | its files | may use |")
    out.append("|---|---|---|---|")
    for l in layers:
        listed = ", ".join(code(rel(p, l.folder)) for p in l.files)
        out.append(f"| {code(l.name)} | {code(l.folder + '/')} | {listed} | {may_use(l)} |")
    for p in programs:
        listed = ", ".join(code(rel(f, "")) for f in p.files)
        links = ", ".join(code(x) for x in p.links)
        out.append(f"| {code(p.name)} (program) | `{RATE}/` | {listed} | links {links} (and with them "
                   "every layer they use); no layer check covers it |")
    out.append("")
    folders = OrderedDict()
    for l in layers:
        folders.setdefault(l.folder, []).append(l)
    out.append("| folder | libraries | what its declarations say it holds | C++ files and lines |")
    out.append("|---|---|---|---|")
    for folder, ls in folders.items():
        comments = []
        for l in ls:
            if l.comment and l.comment not in comments:
                comments.append(l.comment)
        paths = [f for f in files if f.startswith(f"{RATE}/{folder}/")]
        names = list(dict.fromkeys(code(l.name) for l in ls))  # one declared in two branches
        out.append(f"| {code(folder + '/')} | {', '.join(names)} | "
                   f"{' '.join(comments).replace('|', chr(92) + '|') or '–'} | {size_text(paths)} |")
    everything = [f for f in files if f.startswith(f"{RATE}/")]
    out.append("")
    out.append(f"All of `{RATE}/`: {len(folders)} folders, {len({l.name for l in layers})} libraries, "
               f"{size_text(everything)}.")
    unowned = [f for f in everything if f.endswith(CXX) and f not in owner
               and f.count("/") > 1]
    if unowned:
        out.append("In no layer's files, so no include check reads them: "
                   + ", ".join(code(rel(f, "")) for f in unowned) + ".")
    return out


def tree_block(files):
    """Every folder of the tree holding C++ files, two levels deep, with the
    size of all below it."""
    dirs = OrderedDict()
    for f in files:
        if not f.endswith(CXX):
            continue
        parts = f.split("/")[:-1]
        for depth in (1, 2):
            if len(parts) >= depth:
                d = "/".join(parts[:depth])
                if d.startswith(f"{RATE}/"):
                    continue  # the layers' table has them
                dirs.setdefault(d, []).append(f)
    out = ["| folder | C++ files and lines, with its folders |", "|---|---|"]
    for d in sorted(dirs):
        out.append(f"| {code(d + '/')} | {size_text(dirs[d])} |")
    return out


# --- design.dot -------------------------------------------------------------

def ident(name):
    return re.sub(r"\W", "_", name)


def dot_id(name):
    return "rate_" + ident(name)


def wrap(names, width=34):
    lines, cur = [], ""
    for n in names:
        if cur and len(cur) + 2 + len(n) > width:
            lines.append(cur + ",")
            cur = n
        else:
            cur = f"{cur}, {n}" if cur else n
    if cur:
        lines.append(cur)
    return "\\n".join(lines)


def program_id(name):
    return "program_" + ident(name)


def package_id(p):
    return "package_" + re.sub(r"\W+", "_", p).strip("_")


def dot_block(layers, programs):
    out = []
    folders = OrderedDict()
    for l in layers:
        folders.setdefault(l.folder, []).append(l)
    out.append("  subgraph cluster_rate {")
    out.append('    label="relaxbench-rate: rate/, a cluster per folder, a box per library (rate_...);'
               ' arrows: may use (dashed: headers only; dotted: a package)";')
    out.append('    labeljust=l; style=rounded; color="#555555";')
    out.append('    node [fillcolor="#fff8d8"];')
    for folder, ls in folders.items():
        out.append(f"    subgraph cluster_rate_folder_{ident(folder)} {{")
        out.append(f'      label="{folder}/"; labeljust=l; style="rounded"; color="#aaaaaa";')
        for l in ls:
            sources = [os.path.basename(s) for s in l.sources]
            style = ', fillcolor="#f0f0f0", style="rounded,filled,dashed"' if l.platform else ""
            out.append(f'      {dot_id(l.name)} [label="rate_{l.name}\\n{wrap(sources)}"{style}];')
        out.append("    }")
    for p in programs:
        files = [os.path.basename(f) for f in p.files]
        out.append(f'    {program_id(p.name)} [label="{p.name}\\n{wrap(files)}", fillcolor="#e8e8ff"];')
    packages = []
    for l in layers:
        for p in l.packages:
            if p not in packages:
                packages.append(p)
    for p in packages:
        out.append(f'    {package_id(p)} [label="{p}", shape=oval, fillcolor="#f0f0f0"];')
    out.append("  }")
    out.append('  edge [style=solid, color="#333333"];')
    for p in programs:
        for x in p.links:
            out.append(f"  {program_id(p.name)} -> {dot_id(x)};")
    for l in layers:
        for u in l.uses:
            out.append(f"  {dot_id(l.name)} -> {dot_id(u)};")
    for l in layers:
        for h in l.headers:
            target = next((x for x in layers if x.folder == h), None)
            if target is None:
                raise SystemExit(f"design.py: rate_layer({l.name}) reads the headers of {h}/, "
                                 "which no rate_layer has as its folder")
            cluster = "cluster_rate_folder_" + ident(h)
            out.append(f"  {dot_id(l.name)} -> {dot_id(target.name)} [lhead={cluster}, style=dashed];")
    for l in layers:
        for p in l.packages:
            out.append(f"  {dot_id(l.name)} -> {package_id(p)} [style=dotted];")
    return out


# --- Blocks between markers -------------------------------------------------

def replace_block(text, path, begin, end, lines):
    b = text.find(begin)
    e = text.find(end)
    if b < 0 or e < 0 or e < b:
        raise SystemExit(f"design.py: {path} lacks the markers {begin} ... {end}")
    head = text[:b + len(begin)]
    return head + "\n" + "\n".join(lines) + "\n" + text[e:]


def md_marker(name, hint):
    return f"<!-- {name}:begin (made by tools/design.py; {hint}) -->", f"<!-- {name}:end -->"


LAYERS_HINT = "edit rate/CMakeLists.txt, then run it"
TREE_HINT = "run it after adding, removing or changing files"


# --- design.md's quotes -----------------------------------------------------

def strip_comments(path, text):
    if path.endswith(CXX):
        pattern = r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|//[^\n]*|/\*.*?\*/'
    else:
        pattern = r'"(?:\\.|[^"\\])*"|#[^\n]*'
    return re.sub(pattern, lambda m: m.group(0) if m.group(0)[0] in "\"'" else " ", text, flags=re.S)


def code_corpus(files):
    """The code of the tree, comments left out: a name only a comment
    mentions is not in the tree."""
    parts = []
    for f in files:
        base = os.path.basename(f)
        if f.endswith(CXX) or f.endswith((".cmake", ".py", ".sh")) or base == "CMakeLists.txt":
            try:
                parts.append(strip_comments(f, read(f)))
            except UnicodeDecodeError:
                pass
    return "\n".join(parts)


def code_spans(text):
    """(line, content) of every code span outside fenced code."""
    spans = []
    fenced = re.sub(r"(?ms)^ {0,3}(```|~~~).*?^ {0,3}\1[^\n]*$",
                    lambda m: "\n" * m.group(0).count("\n"), text)
    for m in re.finditer(r"(`+)(.+?)\1", fenced, re.S):
        line = fenced.count("\n", 0, m.start()) + 1
        spans.append((line, " ".join(m.group(2).split())))
    return spans


NAME = re.compile(r"([A-Za-z_]\w*(?:::[A-Za-z_]\w*)*)(?:<[^()]*>)?\(.*\)"
                  r"|([a-z][a-z0-9]*(?:_[a-z0-9]+)+(?:::[a-z][a-z0-9_]*)*)")


def check_quotes(text, files):
    """Every name design.md quotes (a code span ending in parentheses, or a
    lower_snake_case name) is in the code, and every path it quotes (a code
    span naming a folder of the tree or a file with one of the tree's
    extensions; <placeholders> and * stand for any name) is in the tree.
    Names are looked up in the product's code and the tests' CMake files
    (test programs and test names), comments left out: a test's helper does
    not make a claim about the program true."""
    problems = []
    corpus = code_corpus([f for f in files if not f.startswith("tests/")
                          or os.path.basename(f) == "CMakeLists.txt"])
    dirs = set()
    for f in files:
        parts = f.split("/")
        for i in range(1, len(parts)):
            dirs.add("/".join(parts[:i]))
    dir_names = {d.split("/")[-1] for d in dirs}
    extensions = {os.path.splitext(f)[1] for f in files if os.path.splitext(f)[1]}
    paths = set(files) | {d + "/" for d in dirs}
    seen = set()
    for line, span in code_spans(text):
        if (line, span) in seen:
            continue
        seen.add((line, span))
        m = NAME.fullmatch(span)
        if m:
            called = m.group(1) is not None
            parts = (m.group(1) or m.group(2)).split("::")
            missing = [p for p in parts[:-1] if not re.search(rf"\b{re.escape(p)}\b", corpus)]
            last = rf"\b{re.escape(parts[-1])}\s*\(" if called else rf"\b{re.escape(parts[-1])}\b"
            if not re.search(last, corpus):
                missing.append(parts[-1] + ("(" if called else ""))
            if missing:
                problems.append(f"{DESIGN_MD}:{line}: `{span}`: no {', '.join(missing)} in the code")
            continue
        if " " in span or span[0] in "/-$~" or "://" in span:
            continue
        if not re.fullmatch(r"[\w.<>*-]+(?:/[\w.<>*-]*)*", span):
            continue
        first = span.split("/")[0]
        last = span.rstrip("/").split("/")[-1]
        stem, ext = os.path.splitext(last)
        if not (("/" in span and first in dir_names | {"."} | {".."})
                or (ext in extensions and stem and not stem.startswith("."))):
            continue
        pattern = re.escape(span.lstrip("./") if span.startswith("../") else span)
        pattern = re.sub(r"<[^/<>]*>", "[^/]+", pattern).replace(r"\*", "[^/]*")
        if not span.endswith("/") and not ext:
            pattern += r"(?:/|\.[^/]+)?"  # a folder, or a program named after its source
        regex = re.compile(rf"(?:^|.*/){pattern}")
        if not any(regex.fullmatch(p) for p in paths):
            problems.append(f"{DESIGN_MD}:{line}: `{span}`: no such path in the tree")
    return problems


# --- The picture ------------------------------------------------------------

def render_svg(dot_text):
    dot = shutil.which("dot")
    if not dot:
        raise SystemExit("design.py: `dot` not found, so design.svg cannot be made or checked "
                         "(Debian: ./tools/install-deps graphviz)")
    return subprocess.run([dot, "-Tsvg"], input=dot_text.encode(), check=True,
                          capture_output=True).stdout.decode()


def svg_contents(svg):
    """What the picture says, without where: each element's kind, title and
    text, in order. Positions and widths follow the fonts of the machine
    that renders it."""
    return re.findall(r"<(?:title|text)\b[^>]*>([^<]*)</|<g id=\"[^\"]*\" class=\"(\w+)\"", svg)


# --- Main -------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true",
                        help="change nothing; fail, naming what differs")
    args = parser.parse_args()

    files = tree_files()
    layers, programs, owner = read_layers(files)

    md = read(DESIGN_MD)
    new_md = replace_block(md, DESIGN_MD, *md_marker("layers", LAYERS_HINT),
                           layers_block(layers, programs, owner, files))
    new_md = replace_block(new_md, DESIGN_MD, *md_marker("tree", TREE_HINT), tree_block(files))
    dot = read(DESIGN_DOT)
    new_dot = replace_block(dot, DESIGN_DOT, "  // layers:begin (made by tools/design.py from rate/CMakeLists.txt)",
                            "  // layers:end", dot_block(layers, programs))
    # The hand-written part may join the picture's boxes: each it names must
    # be one the build declares.
    generated = set(re.findall(r"\b((?:rate|package|program)_\w+)\b", "\n".join(dot_block(layers, programs))))
    outside = re.sub(r"(?s)// layers:begin.*?// layers:end", "", new_dot)
    stale = sorted(set(re.findall(r"\b((?:rate|package|program)_\w+)\b", outside)) - generated)
    problems = [f"{DESIGN_DOT}: names {s}, which no declaration of rate/CMakeLists.txt makes"
                for s in stale]
    new_svg = render_svg(new_dot)

    if args.check:
        problems += diff_lines(DESIGN_MD, md, new_md)
        problems += diff_lines(DESIGN_DOT, dot, new_dot)
        try:
            svg = read(DESIGN_SVG)
        except FileNotFoundError:
            svg = ""
        if svg_contents(svg) != svg_contents(new_svg):
            old, new = svg_contents(svg), svg_contents(new_svg)
            i = next((i for i, (a, b) in enumerate(zip(old, new)) if a != b), min(len(old), len(new)))
            what = lambda c: "".join(c[i]) if i < len(c) else "(nothing)"
            problems.append(f"{DESIGN_SVG}: not rendered from design.dot as it stands "
                            f"(element {i + 1}: {what(old)!r}, rendered: {what(new)!r})")
        problems += check_quotes(new_md, files)
        for p in problems:
            print(p, file=sys.stderr)
        if problems:
            print(f"design.py: {len(problems)} differences; run python3 tools/design.py "
                  "for the generated parts, mend the rest by hand", file=sys.stderr)
            return 1
        print(f"design.py: {DESIGN_MD}, {DESIGN_DOT} and {DESIGN_SVG} agree with the build "
              f"({len(layers)} layers); every name() and path design.md quotes is in the tree")
        return 0

    for p in problems:
        print(p, file=sys.stderr)
    for path, old, new in ((DESIGN_MD, md, new_md), (DESIGN_DOT, dot, new_dot)):
        if old != new:
            with open(os.path.join(ROOT, path), "w", encoding="utf-8") as f:
                f.write(new)
            print(f"design.py: wrote {path}")
    try:
        svg = read(DESIGN_SVG)
    except FileNotFoundError:
        svg = ""
    if svg_contents(svg) != svg_contents(new_svg):
        with open(os.path.join(ROOT, DESIGN_SVG), "w", encoding="utf-8") as f:
            f.write(new_svg)
        print(f"design.py: wrote {DESIGN_SVG}")
    for p in check_quotes(new_md, files):
        print(p, file=sys.stderr)
    return 0


def diff_lines(path, old, new):
    if old == new:
        return []
    import difflib
    out = [f"{path}: differs from what tools/design.py makes:"]
    for d in difflib.unified_diff(old.splitlines(), new.splitlines(), "committed", "made", n=0,
                                  lineterm=""):
        out.append("    " + d)
    return out


if __name__ == "__main__":
    sys.exit(main())
