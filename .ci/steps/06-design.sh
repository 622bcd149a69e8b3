#!/usr/bin/env bash
# docs/design.md's layer and size tables and design.dot's rate/ layers are
# made from the build's rate_layer(...) declarations and the tree, and
# design.svg from design.dot: any difference from what tools/design.py makes
# now fails, as does a name() or a path design.md quotes that the tree does
# not have.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash .ci/install.sh python3 graphviz
python3 tools/design.py --check
