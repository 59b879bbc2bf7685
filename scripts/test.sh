#!/usr/bin/env bash
# Builds everything and runs every test, natively and under Wine; installs what is missing.
# Ends with a summary; the exit status is 0 only when every step passed.
set -uo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh || { echo "FAIL: installing dependencies"; exit 1; }

jobs="$(nproc)"
results=()
failed=0

step() {
  local name="$1"
  shift
  echo "=== $name"
  if "$@"; then
    results+=("PASS  $name")
  else
    results+=("FAIL  $name")
    failed=1
  fi
}

# Configures, builds and tests one preset; extra arguments go to ctest.
build_and_test() {
  local preset="$1"
  shift
  cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" -j "$jobs" &&
    ctest --preset "$preset" "$@"
}

native() {
  build_and_test linux-debug -j "$jobs"
}

# The native suite under AddressSanitizer and UndefinedBehaviorSanitizer; the preset's
# test environment keeps the file layer's own SIGBUS handler in force (see README).
sanitized() {
  build_and_test linux-asan -j "$jobs"
}

# The core and command-line suites in a private Wine prefix.
windows() {
  (
    source scripts/wine-env.sh
    trap wine_teardown EXIT
    build_and_test windows-i686 -LE gui
  )
}

# vellox.exe itself: the in-process suite and the end-to-end driver, on a private X display.
windows_program() {
  (
    source scripts/wine-env.sh
    trap wine_teardown EXIT
    source scripts/wine-display.sh || exit 1
    build_and_test windows-i686 -L gui
  )
}

fuzzing() {
  scripts/fuzz.sh 25
}

# The .deb (lintian, then unpacked and run) and the Windows zip.
packages() {
  tests/package_test.sh
}

step "native build and tests (Linux, gcc)" native
step "native tests with AddressSanitizer and UndefinedBehaviorSanitizer" sanitized
step "fuzz targets, 25 s each (libFuzzer, clang)" fuzzing
step "Windows build and tests (mingw-w64 i686, under Wine)" windows
step "vellox.exe under Wine and Xvfb (in-process and end to end)" windows_program
step "packages: the .deb and the Windows zip" packages

echo
echo "=== summary"
printf '%s\n' "${results[@]}"
if [ "$failed" -eq 0 ]; then echo "ALL PASSED"; else echo "SOME FAILED"; fi
exit "$failed"
