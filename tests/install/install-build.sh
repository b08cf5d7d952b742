#!/bin/bash
# install.sh from a source tree asks apt only for what running and building
# need and builds the programs alone: no tests, benchmarks or fuzz targets.
# It runs in a scratch copy of the tree's scripts, with cmake and dpkg-query
# stand-ins on PATH that record what they are asked (every package reads as
# installed, so apt-get is never reached) and a cmake --install that fails,
# ending the install after the build.
#   install-build.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "${1:?usage: install-build.sh SOURCE_DIR}" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

tree=$work/tree
mkdir -p "$tree/scripts" "$tree/packaging" "$work/bin" "$work/home"
cp "$source_dir/install.sh" "$source_dir/CMakeLists.txt" "$source_dir/packages.txt" "$tree/"
cp "$source_dir/scripts/common.sh" "$tree/scripts/"
cp "$source_dir/packaging/CMakeLists.txt" "$tree/packaging/"

cat > "$work/bin/cmake" <<EOF
#!/bin/bash
printf '%s\n' "\$*" >> "$work/cmake.calls"
[[ \$1 != --install ]] || { echo "cmake stand-in: no install here" >&2; exit 1; }
[[ \$1 != --build ]] || touch "$tree/build/cmake_install.cmake"
[[ \$1 != -S ]] || mkdir -p "$tree/build"
EOF
cat > "$work/bin/dpkg-query" <<EOF
#!/bin/bash
printf '%s\n' "\${@: -1}" >> "$work/packages.asked"
printf 'install ok installed'
EOF
chmod +x "$work/bin/cmake" "$work/bin/dpkg-query"

status=0
env -u SUDO_USER HOME="$work/home" PATH="$work/bin:$PATH" "$tree/install.sh" > "$work/install.out" 2>&1 || status=$?
[[ $status -ne 0 ]] || fail "install.sh went on past the stand-in's failed install: $(cat "$work/install.out")"
grep -q "cmake stand-in: no install here" "$work/install.out" ||
  fail "install.sh stopped before its install step: $(cat "$work/install.out")"

# The packages asked about: the [run] and [build] lists, nothing else.
source "$tree/scripts/common.sh"
expected=$(listed_packages run build | LC_ALL=C sort)
asked=$(LC_ALL=C sort "$work/packages.asked")
[[ $asked == "$expected" ]] || fail "packages asked about:"$'\n'"$(diff <(echo "$expected") <(echo "$asked") || true)"
for package in libqt6widgets6 cmake qt6-base-dev; do
  grep -qx "$package" <<<"$asked" || fail "$package was not asked for"
done
for package in libgtest-dev xvfb hyperfine clang-14; do
  ! grep -qx "$package" <<<"$asked" || fail "$package (tests, benchmarks, fuzzing) was asked for"
done

# One configure without tests into the tree's build/, then one build of it.
configure=$(grep -- '^-S ' "$work/cmake.calls") || fail "no configure: $(cat "$work/cmake.calls")"
[[ $(wc -l <<<"$configure") -eq 1 ]] || fail "configured more than once: $configure"
[[ " $configure " == *" -B $tree/build "* ]] || fail "not configured into the tree's build/: $configure"
[[ " $configure " == *" -DBUILD_TESTING=OFF "* ]] || fail "configured with tests: $configure"
grep -qx -- "--build $tree/build -j[0-9]*" "$work/cmake.calls" || fail "no build of build/: $(cat "$work/cmake.calls")"

# A list packages.txt lacks is an error, not an empty list.
if (ensure_packages run nosuchlist) > "$work/unknown.out" 2>&1; then
  fail "ensure_packages took an unknown list"
fi
grep -q "packages.txt has no list \[nosuchlist\]" "$work/unknown.out" || fail "no word on the unknown list: $(cat "$work/unknown.out")"
echo "install.sh asked for the run and build packages only and built without tests"
