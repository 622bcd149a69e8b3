#!/usr/bin/env bash
# Installs what a CI step needs and a fresh machine lacks, through the
# project's own installer (silent when nothing is missing).
set -euo pipefail
exec "$(dirname "$0")/../tools/install-deps" "$@"
