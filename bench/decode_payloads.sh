#!/usr/bin/env bash
# Peak memory of decoding hostile host payloads, each shape in its own process (see
# bench/decode_payloads.cpp). Usage: bench/decode_payloads.sh [build-dir] [megabytes]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-${KX_BUILD_DIR:-build}}"
mb="${2:-10}"
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target bench_decode_payloads >/dev/null
for shape in set-of-nulls list-of-nulls list-of-small-ints set-of-unknowns list-of-distinct-short-strings \
  list-of-empty-lists list-of-one-item-lists list-of-pairs list-of-one-entry-maps list-of-one-letter-maps list-of-triples json-set-of-nulls json-list-of-zeros; do
  "$build/bench_decode_payloads" "$shape" "$mb"
done
