#!/usr/bin/env bash
# Apply, plan and destroy of N config maps against kestrane-sim. Reports wall time per
# step and CPU seconds and peak RSS for the CLI and, separately, for the provider
# processes (each measured by /usr/bin/time through a wrapper in the override folder).
# With KX_PERF_DIR=DIR each provider process runs under `perf record -g` instead, one
# DIR/perf.<pid>.data each (then `perf report -i DIR/perf.<pid>.data`).
# Usage: bench/config_maps.sh [BUILD_DIR] [N]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
count=${2:-200}
cli="${KESTRANE_TF_CLI:-$(command -v terraform || command -v tofu)}"
work=$(mktemp -d)
source "$root/bench/cli_env.sh"
write_config_maps "$count" "$work/tf"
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
