#!/usr/bin/env bash
# Runs batch_search_bench through a rate-limited link: a network namespace of its own whose
# loopback (MTU 1500) a token bucket holds to the rate, with a test server
# (firebird-test-server.sh) and the benchmark both inside it. Needs root (or sudo without a
# password) for the namespace. The registers are made anew in the new server's data folder,
# through the link; that is not timed.
#
#   scripts/bench-network.sh <build folder> [rate, default 100mbit] [benchmark options ...]
#
# Without options it runs the network benchmarks (--benchmark_filter=network) and the
# embedded ones beside them. With RIDGEMARK_BENCH_WIRE_COMPRESSION=1 the benchmark's client
# asks for Firebird's wire compression (WireCompression = true in a client root of its own,
# named by FIREBIRD), to compare with a run without it.
set -euo pipefail

die() { echo "bench-network: $*" >&2; exit 1; }

[[ $# -ge 1 ]] || die "usage: $0 <build folder> [rate] [benchmark options ...]"
build=$(cd "$1" && pwd)
shift
rate=100mbit
if [[ $# -ge 1 && $1 != -* ]]; then
  rate=$1
  shift
fi
[[ $# -ge 1 ]] || set -- '--benchmark_filter=network|embedded'
here=$(cd "$(dirname "$0")" && pwd)
bench=$build/bin/batch_search_bench
[[ -x $bench ]] || die "no $bench: build with -DRIDGEMARK_BUILD_BENCHMARKS=ON"

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo -n -- "$@"; fi
}

namespace=ridgemark-bench-$$
state=$(mktemp -d /tmp/ridgemark-bench-network.XXXXXX)
cleanup() {
  as_root ip netns exec "$namespace" "$here/firebird-test-server.sh" stop "$state" >/dev/null 2>&1 || true
  as_root ip netns delete "$namespace" 2>/dev/null || true
  rm -rf "$state"
}
trap cleanup EXIT

as_root ip netns add "$namespace"
as_root ip netns exec "$namespace" ip link set lo mtu 1500 up
# Bursts of 64 KB at most, packets queued for up to 100 ms.
as_root ip netns exec "$namespace" tc qdisc add dev lo root tbf rate "$rate" burst 64kb latency 100ms
as_root ip netns exec "$namespace" "$here/firebird-test-server.sh" start "$state"
client_environment=()
if [[ ${RIDGEMARK_BENCH_WIRE_COMPRESSION:-} == 1 ]]; then
  firebird_root=$(dirname "$(ls /usr/lib/*/firebird/3.0/firebird.msg | head -n 1)")
  client_root=$state/client-root
  mkdir -p "$client_root"
  for part in "$firebird_root"/*; do
    [[ $(basename "$part") == firebird.conf ]] || ln -s "$part" "$client_root/"
  done
  { cat "$firebird_root/firebird.conf"; echo "WireCompression = true"; } >"$client_root/firebird.conf"
  client_environment=(FIREBIRD="$client_root")
  echo "bench-network: the client asks for wire compression" >&2
fi
echo "bench-network: loopback held to $rate; load before the run: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
as_root ip netns exec "$namespace" env "${client_environment[@]}" RIDGEMARK_TEST_SERVER="$state" RIDGEMARK_BENCH_LINK="$rate" "$bench" "$@"
echo "bench-network: load after the run: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
