#!/usr/bin/env bash
# The README and docs/ link to each other and into the tree: a renamed file
# or heading must fail CI, not leave a dead link for a reader to find.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash .ci/check-links.sh
