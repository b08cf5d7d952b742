#!/bin/bash
# Runs node test files of this folder (`run.sh FILE...`), first installing
# playwright-core into node_modules/ from package-lock.json when it is
# missing or older than the lock (one install at a time). `run.sh --install`
# only installs.
set -euo pipefail
cd "$(dirname "$0")"
install_modules() {
  exec 9> .install.lock
  flock 9
  if [[ ! -d node_modules/playwright-core || package-lock.json -nt node_modules/.package-lock.json ]]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
  flock -u 9
}
if [[ ${1-} == --install ]]; then
  install_modules
  exit 0
fi
install_modules
exec node --test --test-concurrency=1 "$@"
