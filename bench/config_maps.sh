#!/usr/bin/env bash
# Apply, plan and destroy of N config maps against kestrane-sim. Reports wall time per
# step and CPU seconds and peak RSS for the CLI and, separately, for the provider
# processes (each measured by /usr/bin/time through a wrapper in the override folder).
# Usage: bench/config_maps.sh [BUILD_DIR] [N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
count=${2:-200}
cli="${KESTRANE_TF_CLI:-$(command -v terraform || command -v tofu)}"
work=$(mktemp -d)
trap 'kill "$sim_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

"$build/kestrane-sim" --listen 127.0.0.1:0 >"$work/sim.out" 2>/dev/null &
sim_pid=$!
for _ in $(seq 1 100); do grep -q '^export KESTRANE_API_URL=' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
eval "$(grep '^export ' "$work/sim.out")"

mkdir "$work/override"
cat >"$work/override/terraform-provider-kestrane" <<WRAP
#!/bin/sh
exec /usr/bin/time -a -o "$work/provider.times" -f "%U %S %M" "$build/terraform-provider-kestrane" "\$@"
WRAP
chmod +x "$work/override/terraform-provider-kestrane"
cat >"$work/cli.tfrc" <<CFG
provider_installation {
  dev_overrides { "registry.terraform.io/kestrane/kestrane" = "$work/override" }
}
CFG
export TF_CLI_CONFIG_FILE="$work/cli.tfrc" CHECKPOINT_DISABLE=1 TF_IN_AUTOMATION=1
mkdir "$work/tf"
cat >"$work/tf/main.tf" <<TF
terraform {
  required_providers {
    kestrane = { source = "registry.terraform.io/kestrane/kestrane" }
  }
}
resource "kestrane_config_map" "m" {
  count = $count
  name  = "map-\${count.index}"
  data  = { v = jsonencode({ index = count.index }) }
}
TF
cd "$work/tf"
echo "$("$cli" version | head -n1), $count config maps"
printf '%-8s %8s %10s %10s %10s %10s %12s\n' step wall_s cli_cpu_s cli_rss_mb prov_cpu_s prov_procs prov_maxrss_mb
for step in apply plan destroy; do
  : >"$work/provider.times"
  case $step in
    apply) args=(apply -auto-approve -input=false) ;;
    plan) args=(plan -input=false -detailed-exitcode) ;;
    destroy) args=(destroy -auto-approve -input=false) ;;
  esac
  start=$(date +%s.%N)
  /usr/bin/time -o "$work/cli.time" -f "%U %S %M" "$cli" "${args[@]}" >/dev/null
  end=$(date +%s.%N)
  read -r cu cs cm <"$work/cli.time"
  # The CLI's figures include its children (the provider); subtract them.
  read -r pu pn pm < <(awk '{u+=$1+$2; n++; if ($3>m) m=$3} END {printf "%.2f %d %.1f\n", u, n, m/1024}' "$work/provider.times")
  awk -v s="$step" -v w="$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')" -v cu="$cu" -v cs="$cs" -v cm="$cm" -v pu="$pu" -v pn="$pn" -v pm="$pm" \
    'BEGIN {printf "%-8s %8.2f %10.2f %10.1f %10.2f %10d %12.1f\n", s, w, cu+cs-pu, cm/1024, pu, pn, pm}'
done
