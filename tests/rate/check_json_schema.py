#!/usr/bin/env python3
"""Checks JSON files against a published schema of relaxbench-rate's files.

  check_json_schema.py SCHEMA FILE...

Exit status 0 when every FILE is valid, 1 when one is not (each error named
with its place in the file), 2 when a file cannot be read, 77 when this
Python has no jsonschema (Debian: python3-jsonschema).
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("no jsonschema in " + sys.executable + " (Debian: python3-jsonschema)", file=sys.stderr)
    sys.exit(77)


def errors(schema, document):
    """Every way document breaks schema, as 'place: message' lines."""
    validator = jsonschema.Draft202012Validator(schema)
    return ["%s: %s" % ("/".join(str(p) for p in e.absolute_path) or "(top)", e.message)
            for e in sorted(validator.iter_errors(document), key=lambda e: list(e.path))]


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        with open(argv[1]) as f:
            schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schema)
    except (OSError, ValueError, jsonschema.SchemaError) as e:
        print("%s: not a schema: %s" % (argv[1], e), file=sys.stderr)
        return 2
    status = 0
    for path in argv[2:]:
        try:
            with open(path) as f:
                document = json.load(f)
        except (OSError, ValueError) as e:
            print("%s: cannot be read as JSON: %s" % (path, e), file=sys.stderr)
            return 2
        for line in errors(schema, document)[:20]:
            print("%s: breaks %s: %s" % (path, argv[1], line), file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
