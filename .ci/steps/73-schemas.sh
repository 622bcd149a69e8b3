#!/usr/bin/env bash
# The JSON files against dist/'s schemas: the release build found a Python
# with jsonschema (else its end-to-end tests checked nothing), and the
# schemas test, which refuses broken files, may not be skipped here.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash .ci/install.sh python3 python3-jsonschema
cache=build/release/CMakeCache.txt
[ -f "$cache" ] || { echo "build/release is not configured" >&2; exit 1; }
python=$(sed -n 's/^RELAXBENCH_SCHEMA_PYTHON:FILEPATH=//p' "$cache")
case "$python" in
  "" | *NOTFOUND) echo "build/release found no Python with jsonschema: its JSON went unchecked" >&2
    exit 1 ;;
esac
RELAXBENCH_REQUIRE_SCHEMA_CHECK=1 ctest --test-dir build/release -R '^rate_json_schemas' \
  --output-on-failure
