#!/bin/sh
# Runs a test program as the unprivileged user "nobody" when started as root,
# since root writes through read-only file modes; as anyone else, runs it as
# is. Exits 77 (skipped) when nobody cannot be used here.
set -eu
if [ "$(id -u)" != 0 ]; then
  exec "$@"
fi
if ! command -v runuser >/dev/null 2>&1; then
  echo "run-as-nobody: runuser not found; cannot run as nobody" >&2
  exit 77
fi
if ! runuser -u nobody -- test -x "$1"; then
  echo "run-as-nobody: nobody cannot reach $1 (folder permissions)" >&2
  exit 77
fi
exec runuser -u nobody -- env TMPDIR=/tmp "$@"
