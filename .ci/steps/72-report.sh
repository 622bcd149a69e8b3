#!/usr/bin/env bash
# The --html pages in a real browser: Debian's Chromium installed, then the
# browser test, which here may not be skipped. It keeps a screenshot of each
# page (a run, a collect of reports, of nodes, of 10 000 nodes, a comparison,
# a history) in build/release/artefacts/report/, the folder of this run's
# artefacts.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash .ci/install.sh chromium
[ -x build/release/tests/report_pages ] || { echo "build/release is not built" >&2; exit 1; }
RELAXBENCH_REQUIRE_BROWSER=1 ctest --test-dir build/release -R '^rate_report_browser$' \
  --output-on-failure
ls -l build/release/artefacts/report/
