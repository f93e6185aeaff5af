# Figures of the benchmarks (sourced by bench/*/*.sh): median reads numbers
# one a line and prints their median (the upper one of an even count);
# ratio A B prints A / B to two places, "-" when B is not above 0.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'
}
