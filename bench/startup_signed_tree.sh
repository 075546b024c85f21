#!/usr/bin/env bash
# bench_startup with the program's children (bench_startup_child) started
# from a program tree that the release tool adopted and signed (keys made for
# the run and thrown away):
# the start then builds the updater and checks the tree's signature. Builds
# what it needs in the release tree; extra arguments go to the benchmark.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/release
cmake --preset release >/dev/null
cmake --build --preset release -j "${BENCH_JOBS:-3}" --target bench_startup glimmora-release
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tree="$work/Glimmora"
mkdir -p "$tree/bin" "$tree/lib" "$tree/libexec"
cp "$build/app/tree/Info.plist" "$tree/Info.plist"
cp "$build/bench/bench_startup_child" "$tree/bin/glimmora"
cp "$build/lib/glimmora-maps.so" "$build/lib/glimmora-pdf.so" "$build/lib/glimmora-media.so" "$build/lib/glimmora-metadata.so" \
  "$tree/lib/"
"$build/tools/releasetool/glimmora-release" keys "$work/keys"
"$build/tools/releasetool/glimmora-release" adopt --keys "$work/keys" --url "https://127.0.0.1:9/updates/feed.xml" "$tree"
BENCH_STARTUP_TREE="$tree" dbus-run-session -- "$build/bench/bench_startup" "$@"
