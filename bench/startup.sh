#!/usr/bin/env bash
# Start-up figures of the plug-in over 20 starts, and what it and the CLI spend in
# `providers schema -json` (see bench/startup.cpp).
# Usage: bench/startup.sh [build-dir] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-${KX_BUILD_DIR:-build}}"
runs="${2:-20}"
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target terraform-provider-kestrane bench_startup >/dev/null
exec "$build/bench_startup" --runs "$runs" --plugin "$build/terraform-provider-kestrane"
