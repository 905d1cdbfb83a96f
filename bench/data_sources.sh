#!/usr/bin/env bash
# Plan of a configuration whose 50 config maps take their values from 50 data sources
# (images, server types, database snapshots), against the same plan with the looked-up
# identifiers written in as literals. Reports the median wall time of R plans each (after two warm-up plans), the
# CPU seconds per plan of the CLI and of the provider and the API requests one plan sends. A third configuration
# looks up one object per collection and repeats it: the floor that one list per collection
# per plan could reach, were the 50 lookups to share their lists.
# Usage: bench/data_sources.sh [BUILD_DIR] [R]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-5}
cli="${KESTRANE_TF_CLI:-$(command -v terraform || command -v tofu)}"
work=$(mktemp -d)
trap 'kill "$sim_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
admin=bench-admin

"$build/kestrane-sim" --listen 127.0.0.1:0 --admin-token "$admin" >"$work/sim.out" 2>/dev/null &
sim_pid=$!
for _ in $(seq 1 100); do grep -q '^export KESTRANE_API_URL=' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
eval "$(grep '^export ' "$work/sim.out")"
export KESTRANE_CLIENT=cli-dw8vk KESTRANE_CLIENT_SECRET=simsecretsimsecret

mkdir "$work/override"
cat >"$work/override/terraform-provider-kestrane" <<WRAP
#!/bin/sh
exec /usr/bin/time -a -o "$work/provider.times" -f "%U %S" "$build/terraform-provider-kestrane" "\$@"
WRAP
chmod +x "$work/override/terraform-provider-kestrane"
cat >"$work/cli.tfrc" <<CFG
provider_installation {
  dev_overrides { "registry.terraform.io/kestrane/kestrane" = "$work/override" }
}
CFG
export TF_CLI_CONFIG_FILE="$work/cli.tfrc" CHECKPOINT_DISABLE=1 TF_IN_AUTOMATION=1

header='terraform {
  required_providers {
    kestrane = { source = "registry.terraform.io/kestrane/kestrane" }
  }
}
'
# 20 images, 15 server types, 15 snapshots, each lookup with its own arguments.
mkdir "$work/lookups" "$work/literals" "$work/per_collection"
{
  echo "$header"
  cat <<'TF'
locals {
  image_names = ["^debian-bookworm-12-amd64$", "^ubuntu-noble", "windows", "jammy-22.04-amd64"]
  handles     = ["^1gb\\.ssd$", "^2gb\\.ssd$", "^2gb\\.nbs$", "^512mb", "8gb"]
  snapshots   = ["^nightly$", "before-", "night"]
}
data "kestrane_image" "i" {
  count       = 20
  name        = local.image_names[count.index % 4]
  most_recent = true
}
data "kestrane_server_type" "t" {
  count  = 15
  handle = local.handles[count.index % 5]
}
data "kestrane_database_snapshot" "s" {
  count       = 15
  name        = local.snapshots[count.index % 3]
  most_recent = true
}
locals {
  ids = concat(data.kestrane_image.i[*].id, data.kestrane_server_type.t[*].id, data.kestrane_database_snapshot.s[*].id)
}
TF
} >"$work/lookups/main.tf"

run_plan() {
  : >"$work/provider.times"
  curl -s -X DELETE -H "X-Sim-Admin-Token: $admin" "${KESTRANE_API_URL%/}/_sim/requests" >/dev/null
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -o "$work/cli.time" -f "%U %S" "$cli" plan -input=false -lock=false >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {print b - a}' >>"$1.walls"
  local prov
  prov=$(awk '{s+=$1+$2} END {printf "%.3f\n", s}' "$work/provider.times")
  echo "$prov" >>"$1.cpus"
  # The CLI's figures include its children (the provider); subtract them.
  awk -v p="$prov" '{printf "%.3f\n", $1 + $2 - p}' "$work/cli.time" >>"$1.clicpus"
  curl -s -H "X-Sim-Admin-Token: $admin" "${KESTRANE_API_URL%/}/_sim/requests" |
    grep -o '"method"' | wc -l >"$1.requests"
}

# shellcheck disable=SC2016  # the configuration's own interpolation, for Terraform to expand
consumers='resource "kestrane_config_map" "m" {
  count = 50
  name  = "m-${count.index}"
  data  = { v = jsonencode({ id = local.ids[count.index] }) }
}'
echo "$consumers" >>"$work/lookups/main.tf"

# The literal configuration holds exactly the identifiers the lookups find: read them once
# through an output in a scratch copy holding only the data sources.
mkdir "$work/probe"
sed '/^resource "kestrane_config_map"/,$d' "$work/lookups/main.tf" >"$work/probe/main.tf"
echo 'output "ids" { value = local.ids }' >>"$work/probe/main.tf"
(cd "$work/probe" && "$cli" apply -auto-approve -input=false >/dev/null && "$cli" output -json ids >"$work/ids.json")
{
  echo "$header"
  echo "locals {"
  echo "  ids = $(cat "$work/ids.json")"
  echo "}"
  echo "$consumers"
} >"$work/literals/main.tf"
{
  echo "$header"
  cat <<'TF'
data "kestrane_image" "i" {
  name        = "^debian-bookworm-12-amd64$"
  most_recent = true
}
data "kestrane_server_type" "t" {
  handle = "^2gb\\.ssd$"
}
data "kestrane_database_snapshot" "s" {
  name        = "^nightly$"
  most_recent = true
}
locals {
  ids = [for i in range(50) : [data.kestrane_image.i.id, data.kestrane_server_type.t.id, data.kestrane_database_snapshot.s.id][i % 3]]
}
TF
  echo "$consumers"
} >"$work/per_collection/main.tf"

echo "$("$cli" version | head -n1), 50 data sources feeding 50 planned config maps, median of $rounds plans"
printf '%-15s %10s %12s %12s %14s\n' config wall_s cli_cpu_s prov_cpu_s api_requests
configs=(lookups per_collection literals)
for cfg in "${configs[@]}"; do
  cd "$work/$cfg"
  run_plan "$work/warmup"  # the first plans in a folder are slower for reasons of the CLI's own
  run_plan "$work/warmup"
done
# Rounds interleave the configurations, so that a change in the machine's load hits all alike.
for _ in $(seq 1 "$rounds"); do
  for cfg in "${configs[@]}"; do
    cd "$work/$cfg"
    run_plan "$work/$cfg"
  done
done
median() { sort -n "$1" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for cfg in "${configs[@]}"; do
  [ -n "${KX_BENCH_VERBOSE:-}" ] && tr "\n" " " <"$work/$cfg.walls" && echo
  printf '%-15s %10.3f %12.3f %12.3f %14s\n' "$cfg" "$(median "$work/$cfg.walls")" "$(median "$work/$cfg.clicpus")" \
    "$(median "$work/$cfg.cpus")" "$(cat "$work/$cfg.requests")"
  median "$work/$cfg.walls" >"$work/$cfg.median"
done
awk -v a="$(cat "$work/lookups.median")" -v p="$(cat "$work/per_collection.median")" -v b="$(cat "$work/literals.median")" \
  'BEGIN {printf "ratio lookups/literals (wall): %.2f; per_collection/literals: %.2f\n", a / b, p / b}'
