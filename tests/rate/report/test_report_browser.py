#!/usr/bin/env python3
"""The report of each mode opened in a real browser (headless Chromium).

  test_report_browser.py REPORT_PAGES ARTEFACTS

REPORT_PAGES writes each page beside the JSON it was made from. Each page is
opened with Chromium's own --dump-dom, its console going to standard error
and its requests to a net log, and must: log nothing on its console, request
nothing, hold the JSON's figures as the table formats them, show every
hostile name as text (no element or attribute of its making), and carry the
policy that forbids every fetch. Two control pages, one that fetches and one
that runs a script, must be caught by the same checks, so that a check that
could not fail does not pass. A screenshot of each page is kept in ARTEFACTS.

No browser (chromium on PATH, or RELAXBENCH_CHROMIUM): skipped with status
77, saying so; with RELAXBENCH_REQUIRE_BROWSER=1 (CI) that is a failure.
"""
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
HOSTILE = "<script>alert(1)</script>"
POLICY = "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'"
# Every element a report may hold: any other is markup a name smuggled in.
ELEMENTS = set("""html head meta title style body h1 h2 h3 p section div table thead tbody tr th
td ul li dl dt dd nav a span details summary svg rect line text circle polyline""".split())

failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what, file=sys.stderr)


def find_browser():
    given = os.environ.get("RELAXBENCH_CHROMIUM")
    if given:
        return given if shutil.which(given) else None
    for name in ("chromium", "chromium-browser"):
        if shutil.which(name):
            return shutil.which(name)
    return None


class Browser:
    def __init__(self, path, scratch):
        self.path = path
        self.scratch = scratch
        self.runs = 0

    def run(self, url, *extra):
        """Chromium on one page: its standard output, its log, its net log."""
        self.runs += 1
        profile = tempfile.mkdtemp(dir=self.scratch)
        netlog = os.path.join(self.scratch, "net%d.json" % self.runs)
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--hide-scrollbars", "--user-data-dir=" + profile,
                 "--enable-logging=stderr", "--v=0", "--log-net-log=" + netlog]
        # Chromium will not start as root with its sandbox; users are not root.
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")
        done = subprocess.run([self.path] + flags + list(extra) + [url], capture_output=True,
                              text=True, errors="replace", timeout=180)
        if done.returncode != 0:
            fail("%s: chromium exit status %d: %s" % (url, done.returncode, done.stderr[-2000:]))
        return done.stdout, done.stderr, netlog

    def open(self, path):
        """The page's DOM, its console lines and the requests it made."""
        dom, log, netlog = self.run("file://" + os.path.abspath(path), "--dump-dom")
        console = [line for line in log.splitlines() if ":CONSOLE" in line]
        return dom, console, page_requests(netlog)

    def screenshot(self, path, png, height):
        self.run("file://" + os.path.abspath(path), "--screenshot=" + png,
                 "--window-size=1280,%d" % height)
        with open(png, "rb") as f:
            if f.read(8) != b"\x89PNG\r\n\x1a\n":
                fail(png + ": not a PNG")


def page_requests(netlog):
    """The URLs a page asked for: requests made for a file:// page, not the
    browser's own (which have no origin)."""
    try:
        with open(netlog) as f:
            log = json.load(f)
    except (OSError, ValueError) as e:
        fail("%s: no net log to read: %s" % (netlog, e))
        return []
    types = {v: k for k, v in log["constants"]["logEventTypes"].items()}
    urls = []
    for e in log.get("events", []):
        if types.get(e.get("type")) != "URL_REQUEST_START_JOB":
            continue
        p = e.get("params", {})
        if "url" not in p:
            continue
        if p.get("initiator") != "not an origin" or "file:" in p.get("network_isolation_key", ""):
            urls.append(p.get("url"))
    return urls


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent, self.children = tag, dict(attrs), parent, []

    def text(self):
        return "".join(c if isinstance(c, str) else c.text() for c in self.children)

    def all(self, tag=None, cls=None):
        for c in self.children:
            if isinstance(c, Node):
                if (tag is None or c.tag == tag) and (
                        cls is None or cls in c.attrs.get("class", "").split()):
                    yield c
                yield from c.all(tag, cls)

    def by_id(self, ident):
        return next((n for n in self.all() if n.attrs.get("id") == ident), None)


class DomReader(html.parser.HTMLParser):
    VOID = {"meta", "br", "img", "input", "link", "hr", "wbr", "source", "area", "col", "base"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("#document", [], None)
        self.at = self.root

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.at)
        self.at.children.append(node)
        if tag not in self.VOID:
            self.at = node

    def handle_startendtag(self, tag, attrs):
        self.at.children.append(Node(tag, attrs, self.at))

    def handle_endtag(self, tag):
        n = self.at
        while n is not None and n.tag != tag:
            n = n.parent
        if n is not None and n.parent is not None:
            self.at = n.parent

    def handle_data(self, data):
        self.at.children.append(data)


def parse(dom):
    reader = DomReader()
    reader.feed(dom)
    return reader.root


def cells(row):
    return {c.attrs.get("class", "").split()[0]: c.text() for c in row.all("td") if c.attrs.get("class")}


def rows_of(root, ident):
    """The body rows of the table (or paged tables) under the element ident."""
    top = root.by_id(ident)
    if top is None:
        fail("no element #" + ident)
        return []
    return [cells(r) for body in top.all("tbody") for r in body.all("tr")]


def expect(page, what, got, want):
    if got != want:
        fail("%s: %s is %r, the JSON's %r" % (page, what, got, want))


def mflops(v):
    return "-" if v is None else "%.1f" % v


def fixed(v, digits):
    return "-" if v is None else "%.*f" % (digits, v)


def percent(v):
    return "-" if v is None else "%.1f %%" % (v * 100)


def check_static(page, text):
    """What the file itself says: the policy first in its head, and nothing
    that could fetch: no element or attribute beyond the report's own, no link
    out of the page, no style that loads."""
    root = parse(text)
    metas = [m for m in root.all("meta") if m.attrs.get("http-equiv") == "Content-Security-Policy"]
    if [m.attrs.get("content") for m in metas] != [POLICY]:
        fail("%s: not the one Content-Security-Policy of default-src 'none': %r" % (page, metas))
    check_markup(page + " (file)", root)
    for a in root.all("a"):
        if not a.attrs.get("href", "").startswith("#"):
            fail("%s: a link out of the page: %r" % (page, a.attrs))
    for style in root.all("style"):
        if "url(" in style.text() or "@import" in style.text():
            fail(page + ": a style that loads")


def check_markup(page, root):
    for n in root.all():
        if n.tag not in ELEMENTS:
            fail("%s: an element <%s> the report does not make" % (page, n.tag))
        for name in n.attrs:
            if name.startswith("on") or name == "src":
                fail("%s: <%s> has the attribute %s" % (page, n.tag, name))


def check_run(root, doc):
    steps = rows_of(root, "steps")
    expect("run", "steps", len(steps), len(doc["steps"]))
    for row, step in zip(steps, doc["steps"]):
        rates = [r["mflops"] for r in step["runs"]]
        expect("run", "copies", row.get("copies"), str(step["copies"]))
        expect("run", "min", row.get("min"), mflops(min(rates)))
        expect("run", "max", row.get("max"), mflops(max(rates)))
        expect("run", "sum", row.get("sum"), mflops(step["aggregate_mflops"]))
        expect("run", "score", row.get("score"), fixed(step["score"], 2))
        expect("run", "efficiency", row.get("efficiency"), fixed(step["efficiency"], 2))
        expect("run", "overlap", row.get("overlap"), percent(step["overlap"]))
        expect("run", "sums", row.get("sums"),
               " ".join(mflops(r["aggregate_mflops"]) for r in step["repeats"]))


def check_reports(root, doc):
    step = doc["steps"][0]
    rows = {r.get("file"): r for r in rows_of(root, "reports")}
    expect("reports", "rows", len(rows), len(step["runs"]))
    for run in step["runs"]:
        row = rows.get(run["file"].replace("\x00", ""), {})
        expect("reports", run["file"] + " MFLOPS", row.get("mflops"), fixed(run["mflops"], 2))
        expect("reports", run["file"] + " time", row.get("seconds"), fixed(run["seconds"], 3))
        expect("reports", run["file"] + " sweeps", row.get("sweeps"), str(run["sweeps"]))
        expect("reports", run["file"] + " gosa", row.get("gosa"), "%.7E" % run["gosa"])
    total = rows_of(root, "totals")[0]
    expect("reports", "sum", total.get("sum"), mflops(step["aggregate_mflops"]))
    expect("reports", "score", total.get("score"), fixed(step["score"], 2))


def check_nodes(root, doc):
    rows = {r.get("host"): r for r in rows_of(root, "node-pages")}
    expect("nodes", "rows", len(rows), len(doc["nodes"]))
    for node in doc["nodes"]:
        row = rows.get(node["host"], {})
        expect("nodes", node["host"] + " sum", row.get("sum"), mflops(node["aggregate_mflops"]))
        expect("nodes", node["host"] + " score", row.get("score"), fixed(node["score"], 2))
        expect("nodes", node["host"] + " copies", row.get("copies"), str(node["copies"]))
        expect("nodes", node["host"] + " overlap", row.get("overlap"), percent(node["overlap"]))
    sums = [r.get("sum") for r in rows_of(root, "node-pages")]
    if sums != sorted(sums, key=float):
        fail("nodes: not slowest first: %r" % sums)
    total = rows_of(root, "totals")[0]
    expect("nodes", "total sum", total.get("sum"), mflops(doc["steps"][0]["aggregate_mflops"]))
    if not any(HOSTILE in r.text() for r in root.all("tr", "slow")):
        fail("nodes: the slow node is not marked")
    check_verdicts(root, doc["verdicts"])
    chart = root.by_id("chart")
    check_labels_clear("nodes", next(chart.all("svg")) if chart else None)


WORDS = {"ok": "ok", "slow": "slow", "slow_reference": "slow against its reference",
         "failed": "failed", "other_processor": "other processor", "missing": "missing",
         "too_few_peers": "too few peers"}


def check_verdicts(root, verdicts):
    """The page opens with the JSON's verdicts: each count, each node named by
    its verdict with its reason, each row's "% below its peers" and verdict."""
    sections = [s.attrs.get("id") for s in root.all("section")]
    if "verdicts" not in sections or sections.index("verdicts") > sections.index("table"):
        fail("nodes: the verdicts do not open the page: %r" % sections)
    kinds = {n["verdict"] for n in verdicts["nodes"]}
    if not {"slow", "failed", "missing", "other_processor", "ok"} <= kinds:
        fail("nodes: the fixture lacks a verdict: %r" % kinds)
    top = root.by_id("verdicts")
    for word, count in verdicts["counts"].items():
        item = next(top.all("li", word), None) if top else None
        if item is None:
            fail("nodes: no count of %s" % word)
            continue
        expect("nodes", word + " count", next(item.all("span", "n")).text(), str(count))
        named = [h.text() for h in item.all("span", "host")]
        want = [n["node_name"] for n in verdicts["nodes"] if n["verdict"] == word and word != "ok"]
        expect("nodes", word + " named", named, want)
    listed = {r.get("host"): r for r in rows_of(root, "verdict-list")}
    rows = {r.get("host"): r for r in rows_of(root, "node-pages")}
    for n in verdicts["nodes"]:
        below = "-" if n["below_peers_percent"] is None else "%.1f %%" % n["below_peers_percent"]
        if n["verdict"] != "ok":
            row = listed.get(n["host"], {})
            expect("nodes", n["host"] + " reason", row.get("reason"), n["reason"])
            expect("nodes", n["host"] + " verdict", row.get("verdict"), WORDS[n["verdict"]])
        if n["verdict"] != "missing":
            row = rows.get(n["host"], {})
            expect("nodes", n["host"] + " % below its peers", row.get("below"), below)
            expect("nodes", n["host"] + " row verdict", row.get("mark"), WORDS[n["verdict"]])
    failed = [n["host"] for n in verdicts["nodes"] if n["verdict"] == "failed"]
    chart = root.by_id("chart")
    marked = [t.text() for t in chart.all("text")] if chart else []
    if failed and not any(t.endswith(" failed") for t in marked):
        fail("nodes: the failed node is not marked in the chart: %r" % marked)


def check_labels_clear(page, svg):
    """No line of the chart crosses a label: each text's box (its width from
    its characters at the font's size, as wide as sans-serif digits run) kept
    apart from every line segment the browser's DOM holds."""
    if svg is None:
        fail(page + ": no chart")
        return
    boxes = []
    for t in svg.all("text"):
        size = float(t.attrs.get("font-size", 11))
        x, y = float(t.attrs["x"]), float(t.attrs["y"])
        if "transform" in t.attrs:
            continue  # an axis name, upright along the axis
        w = 0.6 * size * len(t.text())
        anchor = t.attrs.get("text-anchor", "start")
        left = x - w if anchor == "end" else x - w / 2 if anchor == "middle" else x
        boxes.append((left, y - 0.8 * size, left + w, y + 0.25 * size, t.text()))
    for ln in svg.all("line"):
        x1, y1, x2, y2 = (float(ln.attrs[k]) for k in ("x1", "y1", "x2", "y2"))
        for (bx1, by1, bx2, by2, words) in boxes:
            # Sampled along the segment: lines here are vertical or horizontal.
            for i in range(41):
                px, py = x1 + (x2 - x1) * i / 40, y1 + (y2 - y1) * i / 40
                if bx1 < px < bx2 and by1 < py < by2:
                    fail("%s: a line crosses the label %r" % (page, words))
                    break


def check_compare(root, doc):
    rows = [cells(r) for s in root.all("section", "candidate") for r in s.all("tr") if cells(r)]
    expect("compare", "rows", len(rows), len(doc["comparisons"]))
    for row, c in zip(rows, doc["comparisons"]):
        expect("compare", "base median", row.get("base_median"), mflops(c["base_median"]))
        expect("compare", "candidate median", row.get("cand_median"), mflops(c["cand_median"]))
        expect("compare", "ratio", row.get("ratio"), fixed(c["ratio"], 3))
        expect("compare", "p", row.get("p_value"), fixed(c["p_value"], 4))
        expect("compare", "P(faster)", row.get("prob_faster"), fixed(c["prob_faster"], 2))
        expect("compare", "verdict", row.get("verdict"), c["verdict"])


def check_history(root, doc):
    rows = [cells(r) for s in root.all("section", "host") for r in s.all("tr") if cells(r)]
    expect("history", "rows", len(rows), len(doc))
    want = sorted((e["started"], str(e["copies"]), mflops(e["median"]), mflops(e["low"]),
                   mflops(e["high"]), percent(e["spread"])) for e in doc)
    got = sorted((r.get("started"), r.get("copies"), r.get("median"), r.get("low"), r.get("high"),
                  r.get("spread")) for r in rows)
    expect("history", "entries", got, want)
    hosts = sorted({(e["host"], e["copies"]) for e in doc})
    if len(list(root.all("svg"))) != len(hosts):
        fail("history: not a chart for each host's copy count")
    # The host whose latest run is slower than its reference: its verdict
    # said, its latest run ringed, on an axis that says it does not start at 0.
    for section in root.all("section", "host"):
        name = next(section.all("h2")).text()
        rings = list(section.all("circle", "changed"))
        finding = " ".join(p.text() for p in section.all("p", "finding"))
        if name != "dropped":
            if rings:
                fail("history: %s is marked, though not found changed" % name)
            continue
        if len(rings) != 1 or "slower" not in finding:
            fail("history: the drop is not marked: %d rings, %r" % (len(rings), finding))
            continue
        notes = [t.text() for t in section.all("text", "changed")]
        if not notes or not notes[0].startswith("6.0 % slower than its reference dropped@"):
            fail("history: the drop's note: %r" % notes)
        points = [c for c in section.all("circle") if c.attrs.get("class") != "changed"]
        if rings[0].attrs.get("cy") != points[-1].attrs.get("cy"):
            fail("history: the ring is not on the latest run")
        ys = [float(c.attrs["cy"]) for c in points]
        if ys[-1] - ys[0] < 0.3 * 200:
            fail("history: the 6 %% drop spans %.1f px of the chart's 200" % (ys[-1] - ys[0]))
        if not any("not 0" in t.text() for t in section.all("text")):
            fail("history: the zoomed axis does not say so")


def check_regressions(root, doc):
    rows = rows_of(root, "host-rows")
    expect("regressions", "rows", len(rows), len(doc))
    for row, want in zip(rows, doc):
        expect("regressions", "host", row.get("host"), want["host"])
        expect("regressions", "verdict", row.get("verdict"), want["verdict"])
        if "ratio" not in want:
            continue
        expect("regressions", "base median", row.get("base_median"), mflops(want["base_median"]))
        expect("regressions", "latest median", row.get("cand_median"),
               mflops(want["cand_median"]))
        expect("regressions", "ratio", row.get("ratio"), fixed(want["ratio"], 3))
        expect("regressions", "p", row.get("p_value"), fixed(want["p_value"], 4))
    slower = sum(1 for want in doc if want.get("verdict") == "slower")
    if len(list(root.all("td", "slower"))) != slower:
        fail("regressions: the slower rows are not marked")


def check_big(root, doc):
    rows = rows_of(root, "node-pages")
    expect("nodes-10000", "rows", len(rows), 10000)
    pages = [a for a in root.by_id("node-pages").all("a")]
    if len(pages) < 20:
        fail("nodes-10000: the table is not in pages")
    if len(list(root.all("rect"))) > 200:
        fail("nodes-10000: the chart is not a summary")


PAGES = [
    # name, JSON, checks, the hostile text the page must show, screenshot height
    ("run", "run.json", check_run, HOSTILE, 2600),
    ("reports", "reports.json", check_reports, "report.<img src=x onerror=alert(1)>2.txt", 1800),
    ("nodes", "nodes.json", check_nodes, HOSTILE, 2000),
    ("compare", "compare.json", check_compare, "cand.<img src=x onerror=alert(2)>.json", 900),
    ("history", "history.json", check_history, HOSTILE, 2600),
    ("regressions", "regressions.json", check_regressions, HOSTILE, 900),
    ("nodes-10000", None, check_big, None, 2000),
]


def check_controls(browser, scratch):
    """The checks must catch a page that fetches and one that runs a script."""
    fetching = os.path.join(scratch, "fetching.html")
    with open(fetching, "w") as f:
        f.write('<!DOCTYPE html><p>fetches</p><img src="http://192.0.2.1/x.png">')
    scripted = os.path.join(scratch, "scripted.html")
    with open(scripted, "w") as f:
        f.write('<!DOCTYPE html><meta http-equiv="Content-Security-Policy" content="%s">'
                '<script>console.log(1)</script>' % POLICY)
    _, _, requests = browser.open(fetching)
    if not any(u and "192.0.2.1" in u for u in requests):
        fail("the request check did not see the control page's fetch: %r" % requests)
    _, console, _ = browser.open(scripted)
    if not console:
        fail("the console check did not see the control page's refused script")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    pages_program, artefacts = sys.argv[1], sys.argv[2]
    browser_path = find_browser()
    if not browser_path:
        required = os.environ.get("RELAXBENCH_REQUIRE_BROWSER") == "1"
        print("no browser: chromium is not on PATH (Debian: chromium; or set RELAXBENCH_CHROMIUM); "
              + ("RELAXBENCH_REQUIRE_BROWSER=1: failed" if required else "skipped"), file=sys.stderr)
        return 1 if required else SKIP
    scratch = tempfile.mkdtemp(prefix="relaxbench_report_")
    try:
        made = subprocess.run([pages_program, scratch], capture_output=True, text=True)
        if made.returncode != 0:
            print(made.stderr, file=sys.stderr)
            return 1
        browser = Browser(browser_path, scratch)
        check_controls(browser, scratch)
        os.makedirs(artefacts, exist_ok=True)
        for name, json_name, check, hostile, height in PAGES:
            page = os.path.join(scratch, name + ".html")
            with open(page, encoding="utf-8") as f:
                check_static(name, f.read())
            dom, console, requests = browser.open(page)
            for line in console:
                fail("%s: console: %s" % (name, line))
            for url in requests:
                fail("%s: requested %s" % (name, url))
            root = parse(dom)
            check_markup(name, root)
            doc = None
            if json_name:
                with open(os.path.join(scratch, json_name), encoding="utf-8") as f:
                    doc = json.load(f)
            check(root, doc)
            body = next(root.all("body"), None)
            if hostile and (body is None or hostile not in body.text()):
                fail("%s: the hostile name %r is not shown as text" % (name, hostile))
            png = os.path.join(artefacts, name + ".png")
            browser.screenshot(page, png, height)
            print("%s: %d bytes, screenshot %s" % (name, os.path.getsize(page), png))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print("%d failures" % len(failures), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
