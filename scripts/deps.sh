# Installs the Debian packages the build and the tests need, only those that
# are missing. Sourced by run.sh and test.sh.
LARK_PACKAGES=(cmake g++ ninja-build pkg-config libsqlite3-dev sqlite3 libgtest-dev libgmock-dev libbenchmark-dev curl
  qt6-base-dev libicu-dev fonts-dejavu-core nlohmann-json3-dev chromium nodejs)
# The fuzzing configuration (scripts/fuzz.sh) needs these as well.
LARK_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

lark_ensure_packages() {
  local missing=()
  local p
  local wanted=("${LARK_PACKAGES[@]}" "$@")
  # The browser tests' driver is installed with npm. A nodejs from another
  # packager brings its own npm, which Debian's npm package conflicts with.
  command -v npm >/dev/null 2>&1 || wanted+=(npm)
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

lark_jobs() {
  nproc 2>/dev/null || echo 2
}
