#!/usr/bin/env bash
# Installs what the tests need, builds twice (plain, and with AddressSanitizer +
# UndefinedBehaviorSanitizer) and runs the whole test suite in both builds, runs the thread
# test built with ThreadSanitizer, then runs every fuzz target for a bounded number of inputs
# (scripts/fuzz.sh). The plain build's tests include the web page in headless Chromium, built
# once here with emscripten (scripts/web.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh gcc g++ cmake make pkg-config libgtest-dev libgmock-dev \
  zlib1g-dev qpdf poppler-utils ghostscript mupdf-tools groff img2pdf python3 python3-pytest \
  python3-venv python3-pip python3-setuptools dpkg-dev clang libclang-rt-14-dev emscripten chromium

jobs=$(nproc 2>/dev/null || echo 2)
echo "=== web page build ==="
bash scripts/web.sh --build-only

for variant in plain asan; do
  dir=build-test-$variant
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIREFOLD_WERROR=ON -DQUIREFOLD_WEB_TESTS=ON)
  [ "$variant" = asan ] && flags=(-DCMAKE_BUILD_TYPE=Debug -DQUIREFOLD_SANITIZE=ON -DQUIREFOLD_WERROR=ON)
  echo "=== $variant build ==="
  cmake -S . -B "$dir" "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== $variant tests ==="
  (cd "$dir" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs")
done

# Many threads at once, under ThreadSanitizer: only the thread test and what it links.
echo "=== thread test under ThreadSanitizer ==="
tsan_dir=build-test-tsan
cmake -S . -B "$tsan_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIREFOLD_TSAN=ON \
  -DQUIREFOLD_WERROR=ON >/dev/null
cmake --build "$tsan_dir" --target test_threads -j "$jobs"
tsan_log=$tsan_dir/test_threads.log
run_threads() {
  (cd "$tsan_dir/tests" && TSAN_OPTIONS="halt_on_error=1" "$@" ./test_threads) > "$tsan_log" 2>&1
}
if ! run_threads; then
  # ThreadSanitizer's shadow memory needs a less random address space than some kernels give
  # (vm.mmap_rnd_bits above 28): run the test again without address randomisation.
  if grep -q "unexpected memory mapping" "$tsan_log"; then
    echo "(address space too random for ThreadSanitizer: running without randomisation)"
    run_threads setarch "$(uname -m)" -R || { cat "$tsan_log"; exit 1; }
  else
    cat "$tsan_log"
    exit 1
  fi
fi
tail -n 1 "$tsan_log"

# Fuzzing as a habit: every target over its seeds for a bounded, repeatable run.
echo "=== fuzzing ==="
bash scripts/fuzz.sh
