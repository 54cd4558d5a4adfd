# Shared step of the whole-process benchmarks (sourced by
# termsift_road_bench.sh and termsift_peers_bench.sh).

# Runs a command on a core under /usr/bin/time; prints "wall_s peak_MB cpu_s"
# (cpu: user + system). Usage: measure CORE LOG COMMAND [ARG ...]
measure() {
  local core=$1 log=$2
  shift 2
  taskset -c "$core" /usr/bin/time -v "$@" >"$log" 2>&1 || {
    echo "failed: $* (see below)" >&2
    tail -5 "$log" >&2
    return 1
  }
  awk -F': ' '/Elapsed \(wall clock\)/ {
      n = split($2, p, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + p[i]; wall = s }
    /Maximum resident set size/ { rss = $2 / 1024 }
    /User time \(seconds\)/ { cpu += $2 }
    /System time \(seconds\)/ { cpu += $2 }
    END { printf "%.2f %.0f %.2f\n", wall, rss, cpu }' "$log"
}
