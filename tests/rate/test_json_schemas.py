#!/usr/bin/env python3
"""The published schemas (dist/) against the JSON the program writes.

  test_json_schemas.py REPORT_PAGES DIST

REPORT_PAGES writes a run's, two collects', a comparison's and a regressions
check's JSON through
the program's own loops; each must be valid under its schema, and each of a
table of broken copies of them (an unknown key at every level, a wrong type,
a missing key, another format version) must be refused, so that a schema
that could not refuse anything does not pass; the manual must name each.
Without jsonschema: skipped with status 77; with
RELAXBENCH_REQUIRE_SCHEMA_CHECK=1 (CI) that is a failure.
"""
import copy
import json
import os
import subprocess
import sys
import tempfile

SKIP = 77
try:
    import jsonschema
except ImportError:
    print("no jsonschema in %s (Debian: python3-jsonschema): the schemas are not checked"
          % sys.executable, file=sys.stderr)
    sys.exit(1 if os.environ.get("RELAXBENCH_REQUIRE_SCHEMA_CHECK") == "1" else SKIP)

RESULTS = "relaxbench-rate-results.schema.json"
COMPARISON = "relaxbench-rate-comparison.schema.json"
REGRESSIONS = "relaxbench-rate-regressions.schema.json"
SCHEMAS = (RESULTS, COMPARISON, REGRESSIONS)
# Each file report_pages writes, by its schema.
FILES = {"run.json": RESULTS, "reports.json": RESULTS, "nodes.json": RESULTS,
         "rate.0.json": RESULTS, "base.json": RESULTS, "compare.json": COMPARISON,
         "regressions.gate.json": REGRESSIONS}


def set_at(doc, path, value):
    for p in path[:-1]:
        doc = doc[p]
    doc[path[-1]] = value


def delete_at(doc, path):
    for p in path[:-1]:
        doc = doc[p]
    del doc[path[-1]]


# file, what is broken, how.
BROKEN = [
    ("run.json", "an unknown key at the top", lambda d: set_at(d, ["extra"], 1)),
    ("run.json", "an unknown key in a step", lambda d: set_at(d, ["steps", 0, "extra"], 1)),
    ("run.json", "an unknown key in a run",
     lambda d: set_at(d, ["steps", 0, "runs", 0, "extra"], 1)),
    ("run.json", "an unknown key in a repeat",
     lambda d: set_at(d, ["steps", 1, "repeats", 0, "extra"], 1)),
    ("run.json", "an unknown key in the system", lambda d: set_at(d, ["system", "extra"], 1)),
    ("run.json", "a cache of no level",
     lambda d: set_at(d, ["system", "caches"], [{"type": "Data", "size_kib": 48, "sharing": 1,
                                                 "instances": 1}])),
    ("run.json", "a rate as text", lambda d: set_at(d, ["steps", 0, "runs", 0, "mflops"], "fast")),
    ("run.json", "a sweep count not whole",
     lambda d: set_at(d, ["steps", 0, "runs", 0, "sweeps"], 2.5)),
    ("run.json", "a null ok", lambda d: set_at(d, ["steps", 0, "ok"], None)),
    ("run.json", "no steps", lambda d: delete_at(d, ["steps"])),
    ("run.json", "a run without its error key",
     lambda d: delete_at(d, ["steps", 0, "runs", 0, "error"])),
    ("run.json", "another format version", lambda d: set_at(d, ["schema"], 3)),
    ("run.json", "conditions as a list", lambda d: set_at(d, ["steps", 0, "conditions"], [])),
    ("nodes.json", "an unknown key in a node", lambda d: set_at(d, ["nodes", 0, "extra"], 1)),
    ("nodes.json", "a node's host null", lambda d: set_at(d, ["nodes", 0, "host"], None)),
    ("nodes.json", "an unknown key in a node's verdict",
     lambda d: set_at(d, ["verdicts", "nodes", 0, "extra"], 1)),
    ("nodes.json", "a verdict's count as text",
     lambda d: set_at(d, ["verdicts", "counts", "slow"], "one")),
    ("nodes.json", "a verdict with no reason",
     lambda d: delete_at(d, ["verdicts", "nodes", 0, "reason"])),
    ("nodes.json", "an unknown key in a group of peers",
     lambda d: set_at(d, ["verdicts", "groups", 0, "extra"], 1)),
    ("compare.json", "an unknown key in a comparison",
     lambda d: set_at(d, ["comparisons", 0, "extra"], 1)),
    ("compare.json", "a verdict null", lambda d: set_at(d, ["comparisons", 0, "verdict"], None)),
    ("compare.json", "no alpha", lambda d: delete_at(d, ["alpha"])),
    ("regressions.gate.json", "an unknown key at the top", lambda d: set_at(d, ["extra"], 1)),
    ("regressions.gate.json", "an unknown key in a host",
     lambda d: set_at(d, ["hosts", 0, "extra"], 1)),
    ("regressions.gate.json", "an unknown key in a step",
     lambda d: set_at(d, ["hosts", 0, "steps", 0, "extra"], 1)),
    ("regressions.gate.json", "a change without its runs",
     lambda d: delete_at(d, ["hosts", -1, "changes", 0, "runs"])),
    ("regressions.gate.json", "a count as text",
     lambda d: set_at(d, ["counts", "slower"], "two")),
    ("regressions.gate.json", "an unknown verdict counted",
     lambda d: set_at(d, ["counts", "regressed"], 1)),
    ("regressions.gate.json", "regressed as text",
     lambda d: set_at(d, ["hosts", 0, "regressed"], "yes")),
    ("regressions.gate.json", "a reason not judged as a number",
     lambda d: set_at(d, ["hosts", 0, "not_judged"], [3])),
    ("regressions.gate.json", "no status", lambda d: delete_at(d, ["status"])),
]


def main(argv):
    pages, dist = argv[1], argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([pages, work], check=True)
        schemas = {}
        for name in SCHEMAS:
            with open(os.path.join(dist, name)) as f:
                schemas[name] = json.load(f)
            jsonschema.Draft202012Validator.check_schema(schemas[name])
        docs = {}
        for file, schema in FILES.items():
            with open(os.path.join(work, file)) as f:
                docs[file] = json.load(f)
            for e in jsonschema.Draft202012Validator(schemas[schema]).iter_errors(docs[file]):
                failures.append("%s breaks %s: %s at %s" % (file, schema, e.message,
                                                            list(e.absolute_path)))
        for file, what, breaks in BROKEN:
            doc = copy.deepcopy(docs[file])
            breaks(doc)
            if jsonschema.Draft202012Validator(schemas[FILES[file]]).is_valid(doc):
                failures.append("%s with %s passes %s" % (file, what, FILES[file]))
    # The manual names each schema, as groff writes a hyphen.
    with open(os.path.join(dist, "relaxbench-rate.1.in")) as f:
        manual = f.read()
    for name in SCHEMAS:
        if name.replace("-", "\\-") not in manual:
            failures.append("the manual does not name " + name)
    for f in failures:
        print("FAIL: " + f, file=sys.stderr)
    print("%d files valid, %d broken copies refused" % (len(FILES), len(BROKEN) - len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
