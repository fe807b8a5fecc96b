// SPDX-License-Identifier: MIT
#include "measure/bin_table.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "k_cos_branches.h"
#include "text/number_format.h"
#include "measure/proved_bound_table.h"

namespace kcos::tool {
namespace {

// A decimal gnuplot reads, NaN for what it should leave out.
std::string gnuplot_number(double d) { return std::isfinite(d) ? shortest_decimal(d) : "NaN"; }

// A gnuplot string literal of kcos's own text: single-quoted, where
// nothing is substituted, a quote written twice.
std::string gnuplot_quoted(std::string_view s) {
  std::string q = "'";
  for (const char c : s) {
    if (c == '\'') q += '\'';
    q += c < ' ' ? ' ' : c;
  }
  return q + "'";
}

double centre_of(const sweep::Report& r, std::size_t k) {
  const double width = (r.span.hi - r.span.lo) / static_cast<double>(r.bins.size());
  return r.span.lo + width * (static_cast<double>(k) + 0.5);
}

}  // namespace

std::string bins_csv(const sweep::Report& r) {
  std::string s;
  if (r.partial) {
    s += "# partial: interrupted after " + std::to_string(r.samples) + " of " +
         std::to_string(r.plan.samples) + " samples; the table is theirs\n";
  }
  s += "bin,abs_x_from,abs_x_to,count,mean_error_ulps,max_error_ulps,x,y,result\n";
  const double width = (r.span.hi - r.span.lo) / static_cast<double>(r.bins.size());
  for (std::size_t k = 0; k < r.bins.size(); ++k) {
    const sweep::Bin& b = r.bins[k];
    const double from = r.span.lo + width * static_cast<double>(k);
    const double to = k + 1 == r.bins.size() ? r.span.hi : r.span.lo + width * static_cast<double>(k + 1);
    s += std::to_string(k) + "," + shortest_decimal(from) + "," + shortest_decimal(to) + "," +
         std::to_string(b.count);
    if (b.count > 0) {
      s += "," + shortest_decimal(b.error_sum / static_cast<double>(b.count)) + "," +
           shortest_decimal(b.worst.error_ulps) + "," + hex_float(b.worst.x) + "," + hex_float(b.worst.y) +
           "," + hex_float(b.worst.result);
    } else {
      s += ",,,,,";
    }
    s += "\n";
  }
  return s;
}

std::optional<PlotFormat> plot_format_of(std::string_view path) {
  if (path.size() < 4) return std::nullopt;
  std::string suffix(path.substr(path.size() - 4));
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (suffix == ".png") return PlotFormat::png;
  if (suffix == ".svg") return PlotFormat::svg;
  return std::nullopt;
}

namespace {

// A piece the region meets, with its part of the region.
struct Part {
  std::string_view name;
  double from, to, bound;
};

double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }
std::uint64_t bits_of(double d) { return std::bit_cast<std::uint64_t>(d); }

// One panel: its axes, the piece edges dashed, each piece named with its
// bound over its part (one too narrow to hold its name from its edge of
// the plot, a row higher; on the log panel, one narrower than a twentieth
// of it not at all: the linear panel names it), the data, the bounds.
// `position` maps |x| to the panel's share of its width.
std::string panel(const std::vector<Part>& parts, double lo, double largest, const std::string& data,
                  const std::string& steps, const std::function<double(double)>& position, bool log, int& id) {
  std::string s;
  s += "set yrange [0:" + gnuplot_number(largest * 1.1) + "]\n";
  for (const Part& p : parts) {
    if (p.from > lo) {
      s += "set arrow " + std::to_string(id) + " from " + gnuplot_number(p.from) + ", graph 0 to " +
           gnuplot_number(p.from) + ", graph 1 nohead dashtype 2 linecolor rgb '#888888'\n";
    }
    const double left = position(p.from), right = position(p.to), width = right - left;
    if (log && width < 0.05) continue;
    const double centre = log ? from_bits((bits_of(std::max(p.from, lo)) + bits_of(p.to)) / 2) : (p.from + p.to) / 2;
    std::string at = gnuplot_number(centre) + ", graph 1.02 center";
    if (width < 0.1 && parts.size() > 1) {
      at = (left + right) / 2 < 0.5 ? gnuplot_number(std::max(p.from, lo)) + ", graph 1.07 left"
                                    : gnuplot_number(p.to) + ", graph 1.07 right";
    }
    char bound[32];
    std::snprintf(bound, sizeof bound, "%.4f", p.bound);
    s += "set label " + std::to_string(id++) + " " + gnuplot_quoted(std::string(p.name) + ", bound " + bound) +
         " at " + at + " noenhanced\n";
  }
  // Each piece's bound as a step over its part, the parts apart.
  std::string bounds;
  for (const Part& p : parts) {
    bounds += gnuplot_number(std::max(p.from, lo)) + " " + gnuplot_number(p.bound) + "\n" + gnuplot_number(p.to) +
              " " + gnuplot_number(p.bound) + "\n\n";
  }
  s += steps + " << EOD\n" + bounds + "EOD\n";
  s += "plot " + data + " using 1:2 with lines linecolor rgb '#3366cc' title 'largest error in the bin', " + data +
       " using 1:3 with lines linecolor rgb '#33aa66' title 'mean error in the bin', " + steps +
       " using 1:2 with lines linewidth 2 linecolor rgb '#cc3333' title 'proved bound of the piece', "
       "1 with lines dashtype 3 linecolor rgb '#888888' title '1 ulp'\n";
  return s;
}

}  // namespace

std::string plot_script(const sweep::Report& r, PlotFormat format, std::string_view title) {
  const double lo = r.span.lo, hi = r.span.hi;
  const bool log_panel = !r.log_bins.empty();
  double largest = 1.0;
  for (const auto* table : {&r.bins, &r.log_bins})
    for (const sweep::Bin& b : *table)
      if (b.count > 0 && std::isfinite(b.worst.error_ulps)) largest = std::max(largest, b.worst.error_ulps);
  std::vector<Part> parts;
  for (const auto& [name, piece] : kPieceNames) {
    const Heads h = heads_of(piece);
    const double from = std::max(h.lo, lo), to = std::min(h.hi, hi);
    if (from >= to) continue;
    parts.push_back({name, from, to, proved_bound(piece, r.rounding)});
    largest = std::max(largest, parts.back().bound);
  }

  std::string s;
  const std::string size = log_panel ? "1200,1100" : "1200,600";
  s += format == PlotFormat::png ? "set terminal pngcairo size " + size + " font 'sans,10'\n"
                                 : "set terminal svg size " + size + " dynamic font 'sans,10'\n";
  s += "set output\n";  // standard output: the file
  if (log_panel) s += "set multiplot layout 2,1\n";
  s += "set title " + gnuplot_quoted(title) + " noenhanced offset 0,1\n";
  s += "set xlabel '|x|, the head of the reduced argument (radians)' noenhanced\n";
  s += "set ylabel 'error (ulp)'\n";
  s += "set xrange [" + gnuplot_number(lo) + ":" + gnuplot_number(hi) + "]\n";
  s += "set grid ytics\n";
  // The legend under the plot, the piece names over it: neither hides data.
  s += "set key outside below horizontal\n";
  s += "set tmargin 6\n";
  s += "$bins << EOD\n";
  for (std::size_t k = 0; k < r.bins.size(); ++k) {
    const sweep::Bin& b = r.bins[k];
    if (b.count == 0) continue;
    s += gnuplot_number(centre_of(r, k)) + " " + gnuplot_number(b.worst.error_ulps) + " " +
         gnuplot_number(b.error_sum / static_cast<double>(b.count)) + "\n";
  }
  s += "EOD\n";
  int id = 1;
  s += panel(parts, lo, largest, "$bins", "$bounds", [&](double v) { return (v - lo) / (hi - lo); }, false, id);
  if (!log_panel) return s;

  // The same samples with |x| on a log scale from 2^-40 (the heads below
  // in its first bin), in bins of equal shares of its bit patterns: the
  // tiny piece and the narrow one's heads near zero, which the linear
  // panel puts in its first bin, each seen.
  const std::size_t n = r.log_bins.size();
  const double low = r.log_span.lo;
  const double lo_bits = static_cast<double>(bits_of(low)), width = static_cast<double>(bits_of(hi)) - lo_bits;
  s += "unset arrow\nunset label\n";
  s += "set title " +
       gnuplot_quoted("the same samples, |x| on a log scale (" +
                      (r.span.lo < r.log_span.lo ? std::string("those below 2^-40 in the first bin; ") : "") +
                      "bins of equal shares of its bit patterns)") +
       " noenhanced offset 0,1\n";
  s += "set xlabel '|x| (radians, log scale)' noenhanced\n";
  s += "set logscale x 2\n";
  s += "set format x '2^{%L}'\n";
  s += "set xrange [" + gnuplot_number(low) + ":" + gnuplot_number(hi) + "]\n";
  s += "$logbins << EOD\n";
  for (std::size_t k = 0; k < n; ++k) {
    const sweep::Bin& b = r.log_bins[k];
    if (b.count == 0) continue;
    const std::uint64_t from = sweep::log_bin_start(r.log_span, n, k),
                        to = sweep::log_bin_start(r.log_span, n, k + 1);
    s += gnuplot_number(std::max(from_bits(from / 2 + to / 2), low)) + " " + gnuplot_number(b.worst.error_ulps) +
         " " + gnuplot_number(b.error_sum / static_cast<double>(b.count)) + "\n";
  }
  s += "EOD\n";
  s += panel(parts, low, largest, "$logbins", "$logbounds",
             [&](double v) { return (static_cast<double>(bits_of(std::max(v, low))) - lo_bits) / width; }, true, id);
  s += "unset multiplot\n";
  return s;
}

namespace {

// The file's bytes into data: "", or why they cannot be read.
std::string read_back(int fd, std::string& data) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::string("cannot read it back: ") + std::strerror(errno);
  data.assign(static_cast<std::size_t>(st.st_size), '\0');
  for (std::size_t at = 0; at < data.size();) {
    const ssize_t n = pread(fd, data.data() + at, data.size() - at, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::string("cannot read it back: ") + std::strerror(n < 0 ? errno : EIO);
    at += static_cast<std::size_t>(n);
  }
  return {};
}

std::uint32_t big_endian_32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<std::uint8_t>(s[at + k]);
  return v;
}

std::string png_fault(std::string_view s) {
  constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (!s.starts_with(kSignature)) return "no PNG signature";
  // Each chunk: its length, its type, its data, its CRC.
  for (std::size_t at = kSignature.size(); at + 12 <= s.size();) {
    const std::uint64_t end = at + std::uint64_t{12} + big_endian_32(s, at);
    if (end > s.size()) break;
    if (s.substr(at + 4, 4) == "IEND") {
      return end == s.size() ? "" : "bytes after its IEND chunk";
    }
    at = static_cast<std::size_t>(end);
  }
  return "cut short: no IEND chunk";
}

std::string svg_fault(std::string_view s) {
  const std::size_t last = s.find_last_not_of(" \t\r\n");
  if (last == std::string_view::npos || !s.substr(0, last + 1).ends_with("</svg>"))
    return "cut short: no closing </svg> tag";
  return "";
}

}  // namespace

std::string incomplete_plot(int fd, PlotFormat format) {
  std::string s;
  if (std::string why = read_back(fd, s); !why.empty()) return why;
  if (s.empty()) return "gnuplot wrote nothing";
  const std::string fault = format == PlotFormat::png ? png_fault(s) : svg_fault(s);
  if (fault.empty()) return "";
  return "gnuplot's " + std::string(format == PlotFormat::png ? "PNG" : "SVG") + " of " +
         std::to_string(s.size()) + " bytes is incomplete (" + fault + "): a full disk or a file size limit?";
}

}  // namespace kcos::tool
