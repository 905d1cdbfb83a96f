#!/usr/bin/env bash
# Peak memory of the plug-in when the cloud answers every image list with MB megabytes (100 by
# default) and PARALLELISM (10) data sources ask at once: one plan per answer shape (realistic
# image records; records of three bytes each, "{},"), each reporting the provider process's peak
# RSS and how the plan ended. Every answer in flight shares one pool of memory, so the figure
# stays within a few hundred MB, whatever the answers and the parallelism.
# Usage: bench/large_answers.sh [BUILD_DIR] [MB] [PARALLELISM]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
mb=${2:-100}
parallelism=${3:-10}
cli="${KESTRANE_TF_CLI:-$(command -v terraform || command -v tofu)}"
work=$(mktemp -d)
admin=bench-admin
KX_SIM_ADMIN_TOKEN=$admin
source "$root/bench/cli_env.sh"
export KESTRANE_CLIENT=cli-dw8vk KESTRANE_CLIENT_SECRET=simsecretsimsecret
mkdir "$work/tf"

{
  cat <<'TF'
terraform {
  required_providers {
    kestrane = { source = "registry.terraform.io/kestrane/kestrane" }
  }
}
TF
  for i in $(seq 1 "$parallelism"); do
    printf 'data "kestrane_image" "i%d" {\n  name = "^bench-%d$"\n}\n' "$i" "$i"
  done
} >"$work/tf/main.tf"

# The fault rule that answers the next PARALLELISM image lists with a body of about MB megabytes
# made of `record` (JSON, written escaped into the rule's "body" string).
fault() {
  awk -v record="$1" -v size=$((mb << 20)) -v count="$parallelism" 'BEGIN {
    n = int(size / (length(record) + 1))
    gsub(/"/, "\\\"", record)
    printf "{\"method\":\"GET\",\"path\":\"/1.0/images\",\"count\":%d,\"status\":200,\"body\":\"[", count
    for (i = 0; i < n; i++) printf "%s%s", (i ? "," : ""), record
    printf "]\"}"
  }'
}

realistic='{"id":"img-bench","name":"debian-12-amd64","status":"available","arch":"x86_64","official":true,"public":true,"description":"Debian 12 for the bench","created_at":"2026-01-01T00:00:00Z","source":"debian-12.img","username":"debian","min_ram":512,"disk_size":2048}'
printf '%-10s %10s %12s  %s\n' shape "answer MB" "peak RSS MB" outcome
for shape in realistic sparse; do
  record=$([ "$shape" = realistic ] && echo "$realistic" || echo '{}')
  fault "$record" >"$work/fault.json"
  curl -sf -H "X-Sim-Admin-Token: $admin" -X DELETE "${KESTRANE_API_URL}_sim/faults" >/dev/null
  curl -sf -H "X-Sim-Admin-Token: $admin" -H 'Content-Type: application/json' \
    --data-binary @"$work/fault.json" "${KESTRANE_API_URL}_sim/faults" >/dev/null
  : >"$work/provider.times"
  if (cd "$work/tf" && "$cli" plan -no-color -parallelism="$parallelism" >"$work/plan.out" 2>&1); then
    outcome="plan succeeded"
  else
    outcome=$( (grep -o 'answer too large[^:;]*' "$work/plan.out" || true) | sort | uniq -c | tr -s ' ' | paste -sd ';' -)
    outcome="plan failed:${outcome:- $(grep -m1 'Error' "$work/plan.out" || true)}"
  fi
  peak=$(awk '{ print $3 }' "$work/provider.times" | sort -n | tail -1)
  printf '%-10s %10d %12d  %s\n' "$shape" "$mb" $((peak / 1024)) "$outcome"
done
