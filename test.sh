#!/bin/bash
# Installs what the tests need, builds, and runs every test.
set -euo pipefail
source "$(dirname "$0")/scripts/common.sh"
ensure_packages run build test bench
build_all
ctest --test-dir "$repo_root/build" --output-on-failure
