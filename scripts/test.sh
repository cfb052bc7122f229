#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test. Then builds the shipped programs as a Release build, packs them into the
# Debian package and runs the package's test (lintian, install, upgrade, purge in a throw-away
# root). Then builds the fuzz targets with clang's libFuzzer and runs each for a
# bounded time (VARDEX_FUZZ_SECONDS, 30 by default): its committed corpus first, then new inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${VARDEX_TEST_BUILD:-build-test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVARDEX_SANITIZE=ON -DVARDEX_TESTS=ON
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

# The package holds what a plant runs: a Release build of the shipped programs, not the test build.
release_build=${VARDEX_RELEASE_BUILD:-build-release}
cmake -S . -B "$release_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARDEX_TESTS=OFF \
  -DVARDEX_PACKAGE=ON
cmake --build "$release_build" -j "$(nproc)" --target vardex_deb
ctest --test-dir "$release_build" --output-on-failure

fuzz_build=${VARDEX_FUZZ_BUILD:-build-fuzz}
CC=clang-14 CXX=clang++-14 cmake -S . -B "$fuzz_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVARDEX_FUZZ=ON -DVARDEX_TESTS=OFF -DVARDEX_FUZZ_SECONDS="${VARDEX_FUZZ_SECONDS:-30}"
cmake --build "$fuzz_build" -j "$(nproc)" --target vardex_fuzzers
ctest --test-dir "$fuzz_build" --output-on-failure -j "$(nproc)"
