# Figures of the benchmarks (sourced by bench/*/*.sh): median reads numbers
# one a line and prints their median (the upper one of an even count);
# ratio A B prints A / B to two places, "-" when B is not above 0.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'
}
# per_request TICKS REQUESTS prints the processor time per request in
# microseconds (clock ticks of getconf CLK_TCK), "-" without requests.
per_request() {
  awk -v t="$1" -v n="$2" -v hz="$(getconf CLK_TCK)" 'BEGIN { if (n > 0) printf "%.1f", t * 1e6 / hz / n; else printf "-" }'
}
