#!/usr/bin/env bash
# The plug-in over HTTPS next to plain HTTP: `terraform plan` (a refresh: one GET per object)
# of N config maps against kestrane-sim with --tls, its certificate trusted as one more entry
# of the system bundle (SSL_CERT_FILE naming the system bundle plus it), and against a plain
# HTTP kestrane-sim. With ROUND_TRIP_MS above 0 both go through bench_delay_relay, which adds
# that round trip to every connection (a userspace relay: no tc/netem on the shared loopback).
# Each plug-in given is measured in interleaved rounds at -parallelism 10, and at 1 on plain
# loopback; HTTPS also with KESTRANE_HTTP_KEEPALIVE=1. Prints per-round figures and the
# medians: wall seconds, the plug-in's CPU seconds (all its processes), the requests the
# simulator saw, CPU milliseconds per request, and the ratio of each HTTPS row to HTTP.
# Usage: bench/https.sh [BUILD_DIR] [N] [ROUND_TRIP_MS] [ROUNDS] [PLUGIN ...]
#        (defaults: build 1000 0 3, the build's plug-in)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
count=${2:-1000}
rtt=${3:-0}
rounds=${4:-3}
shift $(($# > 4 ? 4 : $#))
plugins=("$@")
[ ${#plugins[@]} -gt 0 ] || plugins=("$build/terraform-provider-kestrane")
for p in "${!plugins[@]}"; do plugins[p]=$(realpath "${plugins[$p]}"); done
cli="${KESTRANE_TF_CLI:-$(command -v terraform || command -v tofu)}"
work=$(mktemp -d)
source "$root/bench/cli_env.sh"
http_url=$KESTRANE_API_URL
relays=()
trap '[ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true; kill ${tls_pid:-} "${relays[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT

"$build/kestrane-sim" --listen 127.0.0.1:0 --tls --cert-file "$work/sim-cert.pem" --log "$work/tls.log" \
  >"$work/tls.out" 2>/dev/null &
tls_pid=$!
for _ in $(seq 1 100); do grep -q '^export KESTRANE_API_URL=' "$work/tls.out" 2>/dev/null && break; sleep 0.05; done
https_url=$(sed -n 's/^export KESTRANE_API_URL=//p' "$work/tls.out")
bundle=$(curl-config --ca 2>/dev/null || echo /etc/ssl/certs/ca-certificates.crt)
cat "$bundle" "$work/sim-cert.pem" >"$work/trust.pem"

# $1 = URL of a simulator; prints the URL of a relay in front of it (or the URL itself).
relayed() {
  local url=$1 port
  [ "$rtt" != 0 ] || { echo "$url"; return; }
  port=${url##*:}
  port=${port%/}
  coproc relay { "$build/bench_delay_relay" "$port" "$rtt"; }
  relays+=("$relay_PID")
  read -r rport <&"${relay[0]}"
  echo "${url%:*}:$rport/"
}
http_via=$(relayed "$http_url")
https_via=$(relayed "$https_url")

for scheme in http https; do write_config_maps "$count" "$work/$scheme"; done

use_plugin() {
  printf '#!/bin/sh\nexec /usr/bin/time -a -o %s -f "%%U %%S %%M" %s "$@"\n' "$work/provider.times" "$1" \
    >"$work/override/terraform-provider-kestrane"
}

# $1 the simulator's URL (or its relay's), then the command with extra environment first.
at() {
  local url=$1
  shift
  env KESTRANE_API_URL="$url" KESTRANE_COFFRA_URL="$url" SSL_CERT_FILE="$work/trust.pem" "$@"
}

use_plugin "${plugins[0]}"
for scheme in http https; do
  url=$http_url
  [ $scheme = http ] || url=$https_url
  at "$url" "$cli" -chdir="$work/$scheme" apply -auto-approve -input=false >/dev/null
done

log_lines() { if [ "$1" = http ]; then wc -l <"$work/sim.log"; else wc -l <"$work/tls.log"; fi; }

# One plan; prints "wall cpu requests".
plan() {
  local scheme=$1 par=$2 keep=$3 url start end before
  url=$http_via
  [ "$scheme" = http ] || url=$https_via
  : >"$work/provider.times"
  before=$(log_lines "$scheme")
  start=$(date +%s.%N)
  at "$url" KESTRANE_HTTP_KEEPALIVE="$keep" \
    "$cli" -chdir="$work/$scheme" plan -input=false -detailed-exitcode -parallelism="$par" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" -v r=$(($(log_lines "$scheme") - before)) \
    '{c += $1 + $2} END {printf "%.3f %.2f %d\n", b - a, c, r}' "$work/provider.times"
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

variants=("http 10 0" "https 10 0" "https 10 1")
[ "$rtt" != 0 ] || variants+=("http 1 0" "https 1 0")
echo "$("$cli" version | head -n1); $count config maps; round trip ${rtt} ms; $rounds rounds;" \
  "trust store $(grep -c 'BEGIN CERTIFICATE' "$work/trust.pem") certificates;" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf '%-9s %-6s %3s %4s %5s %9s %9s %8s %11s\n' plugin scheme par keep round wall_s prov_cpu_s requests cpu_ms_per_req
: >"$work/results"
for r in $(seq 1 "$rounds"); do
  for p in "${!plugins[@]}"; do
    use_plugin "${plugins[$p]}"
    order=("${variants[@]}")
    # The order flips each round, so a machine that speeds up or slows down favours neither.
    ((r % 2)) || mapfile -t order < <(printf '%s\n' "${variants[@]}" | tac)
    for v in "${order[@]}"; do
      read -r scheme par keep <<<"$v"
      read -r wall cpu reqs < <(plan "$scheme" "$par" "$keep")
      per=$(awk -v c="$cpu" -v n="$reqs" 'BEGIN {printf "%.2f", n ? 1000 * c / n : 0}')
      echo "$p $scheme $par $keep $wall $cpu $reqs $per" >>"$work/results"
      printf '%-9s %-6s %3s %4s %5d %9.2f %9.2f %8d %11.2f\n' "#$p" "$scheme" "$par" "$keep" "$r" "$wall" "$cpu" "$reqs" "$per"
    done
  done
done

echo "medians (plug-in #i is argument i: ${plugins[*]})"
printf '%-9s %-6s %3s %4s %9s %9s %8s %11s %14s\n' plugin scheme par keep wall_s prov_cpu_s requests cpu_ms_per_req wall_vs_http
for p in "${!plugins[@]}"; do
  for v in "${variants[@]}"; do
    read -r scheme par keep <<<"$v"
    col() { awk -v p="$p" -v s="$scheme" -v q="$par" -v k="$keep" -v c="$1" '$1 == p && $2 == s && $3 == q && $4 == k {print $c}' "$work/results" | median; }
    wall=$(col 5)
    http=$(awk -v p="$p" -v q="$par" '$1 == p && $2 == "http" && $3 == q {print $5}' "$work/results" | median)
    printf '%-9s %-6s %3s %4s %9.2f %9.2f %8d %11.2f %14.2f\n' "#$p" "$scheme" "$par" "$keep" "$wall" "$(col 6)" "$(col 7)" \
      "$(col 8)" "$(awk -v a="$wall" -v b="$http" 'BEGIN {print a / b}')"
  done
done
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
