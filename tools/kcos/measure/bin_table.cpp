// SPDX-License-Identifier: MIT
#include "measure/bin_table.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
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

std::string plot_script(const sweep::Report& r, PlotFormat format, std::string_view title) {
  const double lo = r.span.lo, hi = r.span.hi;
  double largest = 1.0;
  for (const sweep::Bin& b : r.bins)
    if (b.count > 0 && std::isfinite(b.worst.error_ulps)) largest = std::max(largest, b.worst.error_ulps);
  // The branches the region meets, each with its part of the region.
  struct Part {
    std::string_view name;
    double from, to, bound;
  };
  std::vector<Part> parts;
  for (const auto& [name, branch] : kBranchNames) {
    const Heads h = heads_of(branch);
    const double from = std::max(h.lo, lo), to = std::min(h.hi, hi);
    if (from >= to) continue;
    parts.push_back({name, from, to, proved_bound(branch, r.rounding)});
    largest = std::max(largest, parts.back().bound);
  }

  std::string s;
  s += format == PlotFormat::png ? "set terminal pngcairo size 1200,600 font 'sans,10'\n"
                                 : "set terminal svg size 1200,600 dynamic font 'sans,10'\n";
  s += "set output\n";  // standard output: the file
  s += "set title " + gnuplot_quoted(title) + " noenhanced offset 0,1\n";
  s += "set xlabel '|x|, the head of the reduced argument (radians)' noenhanced\n";
  s += "set ylabel 'error (ulp)'\n";
  s += "set xrange [" + gnuplot_number(lo) + ":" + gnuplot_number(hi) + "]\n";
  s += "set yrange [0:" + gnuplot_number(largest * 1.1) + "]\n";
  s += "set grid ytics\n";
  // The legend under the plot, the branch names over it: neither hides data.
  s += "set key outside below horizontal\n";
  s += "set tmargin 6\n";
  int id = 1;
  for (const Part& p : parts) {
    // Each threshold inside the region, dashed.
    if (p.from > lo) {
      s += "set arrow " + std::to_string(id) + " from " + gnuplot_number(p.from) + ", graph 0 to " +
           gnuplot_number(p.from) + ", graph 1 nohead dashtype 2 linecolor rgb '#888888'\n";
    }
    // Each branch named, with its bound, over its part; a part too narrow
    // to hold its name (tiny, fixed), from its edge of the plot and a row
    // higher, clear of its neighbour's name.
    const double centre = (p.from + p.to) / 2, span = hi - lo;
    std::string at = gnuplot_number(centre) + ", graph 1.02 center";
    if (p.to - p.from < span * 0.1 && parts.size() > 1) {
      at = centre - lo < span / 2 ? gnuplot_number(p.from) + ", graph 1.07 left"
                                  : gnuplot_number(p.to) + ", graph 1.07 right";
    }
    char bound[32];
    std::snprintf(bound, sizeof bound, "%.4f", p.bound);
    s += "set label " + std::to_string(id++) + " " +
         gnuplot_quoted(std::string(p.name) + ", bound " + bound) + " at " + at + " noenhanced\n";
  }
  s += "$bins << EOD\n";
  for (std::size_t k = 0; k < r.bins.size(); ++k) {
    const sweep::Bin& b = r.bins[k];
    if (b.count == 0) continue;
    s += gnuplot_number(centre_of(r, k)) + " " + gnuplot_number(b.worst.error_ulps) + " " +
         gnuplot_number(b.error_sum / static_cast<double>(b.count)) + "\n";
  }
  s += "EOD\n";
  // Each branch's bound as a step over its part, the parts apart.
  s += "$bounds << EOD\n";
  for (const Part& p : parts) {
    s += gnuplot_number(p.from) + " " + gnuplot_number(p.bound) + "\n" + gnuplot_number(p.to) + " " +
         gnuplot_number(p.bound) + "\n\n";
  }
  s += "EOD\n";
  s += "plot $bins using 1:2 with lines linecolor rgb '#3366cc' title 'largest error in the bin', "
       "$bins using 1:3 with lines linecolor rgb '#33aa66' title 'mean error in the bin', "
       "$bounds using 1:2 with lines linewidth 2 linecolor rgb '#cc3333' "
       "title 'proved bound of the branch', "
       "1 with lines dashtype 3 linecolor rgb '#888888' title '1 ulp'\n";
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
