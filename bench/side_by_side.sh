#!/usr/bin/env bash
# What the plug-in costs next to the CLI alone: apply + plan + destroy of N config maps against
# kestrane-sim, and of N terraform_data (built into the CLI, no plug-in) twice: one whose state
# file holds as many bytes as the config maps' (a config map's identifier, name and data as
# one text: the same-state floor), and one holding the configured name and data as the config
# maps do (the no-cloud variant: the same configuration without a cloud), in interleaved
# rounds (the order turns each round, so a machine that speeds up or slows down favours
# none). Prints
# per-round figures and, per N, the medians: the wall times, the state file's bytes after
# apply, the ratio of the config maps to each floor, and the provider's CPU seconds (all its
# processes) and peak RSS (the largest single process), each process measured by
# /usr/bin/time through a wrapper in the override folder.
# Usage: bench/side_by_side.sh [BUILD_DIR] [ROUNDS] [N ...]   (defaults: build 3 200 1000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-3}
shift $(($# > 2 ? 2 : $#))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(200 1000)
cli="${KESTRANE_TF_CLI:-$(command -v terraform || command -v tofu)}"
work=$(mktemp -d)
source "$root/bench/cli_env.sh"

# Every configuration carries the same data per object.
configure() {
  local n=$1
  write_config_maps "$n" "$work/kx$n"
  mkdir -p "$work/td$n" "$work/nc$n"
  cat >"$work/td$n/main.tf" <<TF
resource "terraform_data" "m" {
  count = $n
  input = format("cfg-%05d map-%d {\"index\":%d}", count.index, count.index, count.index)
}
TF
  cat >"$work/nc$n/main.tf" <<TF
resource "terraform_data" "m" {
  count = $n
  input = { name = "map-\${count.index}", v = jsonencode({ index = count.index }) }
}
TF
}

# One apply + plan + destroy in folder $1; prints its wall seconds and the state's bytes after
# apply. A plan that finds changes (exit 2) or any failing step stops the benchmark: the
# figures would not mean anything.
cycle() {
  local dir=$1 start end bytes
  start=$(date +%s.%N)
  "$cli" -chdir="$dir" apply -auto-approve -input=false >/dev/null
  bytes=$(wc -c <"$dir/terraform.tfstate")
  "$cli" -chdir="$dir" plan -input=false -detailed-exitcode >/dev/null
  "$cli" -chdir="$dir" destroy -auto-approve -input=false >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" -v s="$bytes" 'BEGIN {printf "%.3f %d\n", b - a, s}'
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

echo "$("$cli" version | head -n1); $rounds rounds; load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for n in "${counts[@]}"; do
  configure "$n"
  : >"$work/rounds$n"
  printf '%6s %5s %10s %10s %10s %9s %9s %9s %8s %8s %10s %10s %12s\n' N round kestrane_s same_st_s no_cloud_s \
    kx_state td_state nc_state vs_same vs_none prov_cpu_s prov_procs prov_peak_mb
  for r in $(seq 1 "$rounds"); do
    : >"$work/provider.times"
    case $((r % 3)) in
      1) order=(kx td nc) ;;
      2) order=(td nc kx) ;;
      0) order=(nc kx td) ;;
    esac
    declare -A wall state
    for v in "${order[@]}"; do read -r "wall[$v]" "state[$v]" < <(cycle "$work/$v$n"); done
    read -r cpu procs peak < <(awk '{c += $1 + $2; n++; if ($3 > m) m = $3} END {printf "%.2f %d %.1f\n", c, n, m / 1024}' "$work/provider.times")
    same=$(awk -v a="${wall[kx]}" -v b="${wall[td]}" 'BEGIN {printf "%.3f", a / b}')
    none=$(awk -v a="${wall[kx]}" -v b="${wall[nc]}" 'BEGIN {printf "%.3f", a / b}')
    row=("${wall[kx]}" "${wall[td]}" "${wall[nc]}" "${state[kx]}" "${state[td]}" "${state[nc]}" "$same" "$none" "$cpu" "$procs" "$peak")
    echo "${row[*]}" >>"$work/rounds$n"
    printf '%6d %5d %10.2f %10.2f %10.2f %9d %9d %9d %8.3f %8.3f %10.2f %10d %12.1f\n' "$n" "$r" "${row[@]}"
  done
  col() { awk -v c="$1" '{print $c}' "$work/rounds$n" | median; }
  printf '%6d %5s %10.2f %10.2f %10.2f %9d %9d %9d %8.3f %8.3f %10.2f %10d %12.1f\n' "$n" median "$(col 1)" "$(col 2)" \
    "$(col 3)" "$(col 4)" "$(col 5)" "$(col 6)" "$(col 7)" "$(col 8)" "$(col 9)" "$(col 10)" "$(col 11)"
done
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
