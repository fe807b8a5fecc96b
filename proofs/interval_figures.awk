# SPDX-License-Identifier: MIT
# Reads what figures.v printed, "figures PIECE_MODE_K (L1 / L2) (H1 / H2)"
# (an interval's error in ulps, possibly over several lines), and prints
# for each piece and mode its worst interval: "PIECE_MODE K LO HI".
{ text = text " " $0 }
END {
  n = split(text, parts, "figures ")
  for (i = 2; i <= n; ++i) {
    s = parts[i]; gsub(/[()]/, " ", s)
    split(s, f, " ")  # name L1 / L2 H1 / H2
    lo = f[2] / f[4]; hi = f[5] / f[7]
    name = f[1]; k = name; sub(/.*_/, "", k); sub(/_[0-9]+$/, "", name)
    worst = (lo < 0 ? -lo : lo) > (hi < 0 ? -hi : hi) ? (lo < 0 ? -lo : lo) : (hi < 0 ? -hi : hi)
    if (!(name in best) || worst > best[name]) { best[name] = worst; line[name] = sprintf("%s %s %.4f %.4f", name, k, lo, hi) }
  }
  for (name in line) print line[name]
}
