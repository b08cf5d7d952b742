# Shared by run.sh and test.sh: package installation and the build.

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The packages of the lists of packages.txt named (every list when none is),
# one a line. A list that packages.txt lacks is an error.
listed_packages() {
  local list
  for list in "$@"; do
    grep -qx "\[$list\][[:space:]]*" "$repo_root/packages.txt" ||
      { echo "packages.txt has no list [$list]" >&2; return 1; }
  done
  awk -v wanted=" $* " '
    /^[[:space:]]*(#|$)/ { next }
    /^\[[^]]+\][[:space:]]*$/ { list = $1; gsub(/[][]/, "", list); next }
    wanted == "  " || index(wanted, " " list " ") { print $1 }
  ' "$repo_root/packages.txt"
}

# Adds each architecture that a wanted "package:arch" names and dpkg does
# not know yet (a fresh Debian has only its own), before the package lists
# are fetched.
add_foreign_architectures() {
  local native arch
  native=$(dpkg --print-architecture)
  for arch in $(foreign_architectures "$@"); do
    [[ $arch == "$native" ]] && continue
    dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
  done
}

# The architectures that "package:arch" names among the packages given.
foreign_architectures() {
  printf '%s\n' "$@" | sed -n 's/^[^:]*:\(.*\)$/\1/p' | sort -u
}

# Installs the missing packages of the lists of packages.txt named (every
# list when none is): `ensure_packages run build`. As root it runs apt-get;
# as anyone else it prints the one line to run and stops.
ensure_packages() {
  local wanted missing=() package
  wanted=$(listed_packages "$@") || exit 1
  for package in $wanted; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages. Run this once as root, then try again:" >&2
    local arch
    for arch in $(foreign_architectures "${missing[@]}"); do
      dpkg --print-foreign-architectures | grep -qx "$arch" || echo "  dpkg --add-architecture $arch" >&2
    done
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  add_foreign_architectures "${missing[@]}"
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The compiler launcher for cmake: ccache when it is installed, keyed on paths
# relative to the checkout, so that another clone or worktree of the same
# sources reuses what was compiled once. Prints one argument a line.
compiler_launcher() {
  command -v ccache >/dev/null || return 0
  echo "-DCMAKE_C_COMPILER_LAUNCHER=ccache"
  echo "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
}
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$repo_root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

# Configures build/ with the settings given and builds it.
configure_and_build() {
  local launcher
  mapfile -t launcher < <(compiler_launcher)
  cmake -S "$repo_root" -B "$repo_root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
  cmake --build "$repo_root/build" -j"$(nproc)"
}

# Builds everything into build/: the programs, the tests and the benchmarks.
build_all() {
  configure_and_build -DBUILD_TESTING=ON
}

# Builds only what ships into build/: no tests, benchmarks or fuzz targets.
build_programs() {
  configure_and_build -DBUILD_TESTING=OFF
}
