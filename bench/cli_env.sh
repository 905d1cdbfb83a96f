# shellcheck shell=bash
# Sourced by the CLI benchmarks. Needs $build and $work; starts kestrane-sim (killed on exit;
# one line per request it serves in $work/sim.log; its admin interface open with
# KX_SIM_ADMIN_TOKEN set),
# exports its KESTRANE_ variables, and points a benchmark-owned CLI configuration at an
# override folder whose plug-in runs every provider process under a measuring wrapper:
# /usr/bin/time appending "user system maxrss_kb" to $work/provider.times, or, with
# KX_PERF_DIR set, `perf record -g` writing one perf.<pid>.data per process there.
# KX_PLUGIN names another plug-in executable to measure (e.g. the release package's).
: "${build:?}" "${work:?}"
sim_pid=
trap '[ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
"$build/kestrane-sim" --listen 127.0.0.1:0 --log "$work/sim.log" ${KX_SIM_ADMIN_TOKEN:+--admin-token "$KX_SIM_ADMIN_TOKEN"} \
  >"$work/sim.out" 2>/dev/null &
sim_pid=$!
for _ in $(seq 1 100); do grep -q '^export KESTRANE_API_URL=' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
eval "$(grep '^export ' "$work/sim.out")"

mkdir "$work/override"
if [ -n "${KX_PERF_DIR:-}" ]; then
  mkdir -p "$KX_PERF_DIR"
  measure="perf record -q -g -o $(cd "$KX_PERF_DIR" && pwd)/perf.\$\$.data --"
else
  measure="/usr/bin/time -a -o $work/provider.times -f '%U %S %M'"
fi
cat >"$work/override/terraform-provider-kestrane" <<WRAP
#!/bin/sh
exec $measure "${KX_PLUGIN:-$build/terraform-provider-kestrane}" "\$@"
WRAP
chmod +x "$work/override/terraform-provider-kestrane"
cat >"$work/cli.tfrc" <<CFG
provider_installation {
  dev_overrides { "registry.terraform.io/kestrane/kestrane" = "$work/override" }
}
CFG
export TF_CLI_CONFIG_FILE="$work/cli.tfrc" CHECKPOINT_DISABLE=1 TF_IN_AUTOMATION=1

# Writes $2/main.tf: $1 config maps of the plug-in, each with the same small data.
write_config_maps() {
  mkdir -p "$2"
  cat >"$2/main.tf" <<TF
terraform {
  required_providers {
    kestrane = { source = "registry.terraform.io/kestrane/kestrane" }
  }
}
resource "kestrane_config_map" "m" {
  count = $1
  name  = "map-\${count.index}"
  data  = { v = jsonencode({ index = count.index }) }
}
TF
}
