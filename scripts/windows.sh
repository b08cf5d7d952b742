#!/bin/bash
# The Windows deliverables, cross-built with MinGW-w64:
#
#   scripts/windows.sh          builds build-windows/win32/ and build-windows/win64/
#                               (each with Z38.dll, Z38.exe, scale-probe.exe) and
#                               the zip build-windows/z38-windows.zip
#   scripts/windows.sh test     the same, then the Windows tests under Wine
#                               against scale-sim (tests/windows/wine-tests.sh)
#
# Installs the missing packages of packages.txt first (the lists run, build
# and windows), as run.sh does.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

out="$repo_root/build-windows"
widths=(win32 win64)
declare -A toolchain=([win32]=mingw-i686 [win64]=mingw-x86_64)

# Configures a width once (with ccache when it is there) and builds it.
build_width() {
  local width=$1 folder="$out/$1"
  if [[ ! -f "$folder/CMakeCache.txt" ]]; then
    local launcher
    mapfile -t launcher < <(compiler_launcher)
    cmake -S "$repo_root" -B "$folder" -DZ38_WINDOWS=ON -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$repo_root/cmake/toolchains/${toolchain[$width]}.cmake" "${launcher[@]}" >/dev/null
  fi
  cmake --build "$folder" -j"$(nproc)"
}

# The zip for the integrator: both folders with what ships, and LEIA-ME.txt
# with Windows line endings.
make_zip() {
  local staging="$out/zip"
  rm -rf "$staging" && mkdir -p "$staging"
  for width in "${widths[@]}"; do
    mkdir -p "$staging/$width"
    cp "$out/$width"/{Z38.dll,Z38.exe,scale-probe.exe} "$staging/$width/"
  done
  sed 's/$/\r/' "$repo_root/packaging/windows/LEIA-ME.txt" > "$staging/LEIA-ME.txt"
  rm -f "$out/z38-windows.zip"
  (cd "$staging" && cmake -E tar cf "$out/z38-windows.zip" --format=zip LEIA-ME.txt "${widths[@]}")
  echo "Made $out/z38-windows.zip"
}

# scale-sim from the Linux build (built if missing).
scale_sim() {
  if [[ ! -f "$repo_root/build/CMakeCache.txt" ]]; then
    cmake -S "$repo_root" -B "$repo_root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$repo_root/build" --target scale_sim >/dev/null
  echo "$repo_root/build/bin/scale-sim"
}

ensure_packages run build windows
for width in "${widths[@]}"; do
  build_width "$width"
done
make_zip
if [[ "${1:-}" == test ]]; then
  "$repo_root/tests/windows/wine-tests.sh" "$(scale_sim)" "$out/wine" "${widths[@]/#/$out/}"
fi
