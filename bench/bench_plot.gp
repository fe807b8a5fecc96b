# SPDX-License-Identifier: MIT
# ns per element against array size, log-log, from the table that
# kcos_bench --kcos_curve_table=FILE writes (a comment line, then a header
# line naming the columns, then one line per size).  scripts/bench.sh runs
#   gnuplot -e "table='out/bench.csv'; png='out/bench.png'; llc=BYTES" bench/bench_plot.gp
# llc is the last-level cache's size: the dashed line marks the n at which
# x, y and out (24 bytes per element) fill it.
set terminal pngcairo size 1000,640 font "DejaVu Sans,11"
set output png
set title "Batch cosine: time per element against array size (one run of scripts/bench.sh)"
set xlabel "n (elements per call)"
set ylabel "ns per element"
set logscale x 2
set logscale y 10
set xrange [14:2**26 * 1.2]
set xtics ()
set for [k = 4:26:2] xtics add (sprintf("2^{%d}", k) 2**k)
set grid xtics ytics mytics
set key top left autotitle columnhead noenhanced
fill = llc / 24
set arrow from fill, graph 0 to fill, graph 1 nohead dashtype 2 linecolor rgb "gray40"
set label sprintf("last-level cache (%.0f MiB) full: x, y, out", llc / 1048576.0) at fill, graph 0.95 right offset -0.5, 0 textcolor rgb "gray40"
# One line per column after n, however many peers the run had (the AVX2
# ones only on a CPU with AVX2), each titled by its header.
plot for [c = 2:*] table using 1:c with linespoints pointtype 7 pointsize 0.6 linewidth 2
