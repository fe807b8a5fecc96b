// SPDX-License-Identifier: MIT
// The plot and the CSV of a sweep's table: the x axis spans the region
// swept, with the pieces' thresholds inside it marked (the thresholds as
// the branch model's bit patterns give them, written out here), every
// piece named with its proved bound (proofs/proved_bounds.txt, read here)
// drawn over its part, the legend outside the data; a plot file is whole
// or refused; the CSV has a row per bin whose counts add up to the samples.
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "accuracy_sweep.h"
#include "measure/bin_table.h"
#include "text/number_format.h"
#include "proved_bounds.h"
#include "test_support.h"

namespace kcos::test {
namespace {

sweep::Report sweep_of(sample::Region region) {
  sweep::Options o;
  o.region = region;
  o.samples = 20'000;
  o.bins = 40;
  o.threads = 2;
  return sweep::run(o);
}

// The values of the thresholds' bit patterns, as gnuplot reads them.
constexpr const char* kNarrowFrom = "7.450580596923828e-09";  // 0x3E40000000000000 = 2^-27
constexpr const char* kWideLowFrom = "0.2999999523162842";    // 0x3FD3333300000000
constexpr const char* kWideHighFrom = "0.5";                  // 0x3FE0000000000000
constexpr const char* kFixedFrom = "0.7812504768371582";      // 0x3FE9000100000000

TEST(BinTable, PlotSpansTheRegionWithItsThresholds) {
  const std::string all = tool::plot_script(sweep_of(sample::Region::all), tool::PlotFormat::png, "t");
  EXPECT_NE(all.find("set xrange [0:0.7853981633974483]\n"), std::string::npos) << all;
  for (const char* t : {kNarrowFrom, kWideLowFrom, kWideHighFrom, kFixedFrom})
    EXPECT_NE(all.find(std::string(" from ") + t + ", graph 0 to " + t + ", graph 1 nohead"),
              std::string::npos)
        << t;
  EXPECT_NE(all.find("set xlabel '|x|, the head of the reduced argument (radians)'"), std::string::npos);
  EXPECT_NE(all.find("set ylabel 'error (ulp)'"), std::string::npos);
  EXPECT_NE(all.find("set terminal pngcairo"), std::string::npos);
  // The plot goes to gnuplot's standard output: no file name in the script.
  EXPECT_NE(all.find("set output\n"), std::string::npos);
  EXPECT_NE(all.find("set key outside below"), std::string::npos) << all;

  // The fixed piece alone: from its first head to pi/4, no threshold inside.
  const std::string fixed = tool::plot_script(sweep_of(sample::Region::fixed), tool::PlotFormat::svg, "t");
  EXPECT_NE(fixed.find(std::string("set xrange [") + kFixedFrom + ":0.7853981633974483]\n"),
            std::string::npos)
      << fixed;
  EXPECT_EQ(fixed.find("set arrow"), std::string::npos) << fixed;
  EXPECT_NE(fixed.find("set label 1 'fixed, bound "), std::string::npos) << fixed;
  EXPECT_NE(fixed.find("set terminal svg"), std::string::npos);

  // The qx-from-x region ends at 0x3FE9000000000000 = 0.78125 and holds
  // the step to wide-high.
  const std::string qx_from_x = tool::plot_script(sweep_of(sample::Region::qx_from_x), tool::PlotFormat::png, "t");
  EXPECT_NE(qx_from_x.find(std::string("set xrange [") + kWideLowFrom + ":0.78125]\n"), std::string::npos)
      << qx_from_x;
  EXPECT_NE(qx_from_x.find(std::string(" from ") + kWideHighFrom + ", graph 0"), std::string::npos) << qx_from_x;
  EXPECT_EQ(qx_from_x.find(std::string(" from ") + kFixedFrom), std::string::npos) << qx_from_x;
}

// Every piece of the region named, the slivers (tiny and fixed span
// 2^-27 and 0.004 of pi/4) too, and its proved bound drawn over its part,
// in the rounding mode of the sweep.
TEST(BinTable, EveryPieceIsNamedWithItsProvedBound) {
  for (const Rounding mode : {Rounding::nearest, Rounding::upward}) {
    sweep::Options o;
    o.samples = 20'000;
    o.bins = 40;
    o.threads = 2;
    o.rounding = mode;
    const std::string s = tool::plot_script(sweep::run(o), tool::PlotFormat::png, "t");
    const std::size_t bounds = s.find("$bounds << EOD\n");
    ASSERT_NE(bounds, std::string::npos) << s;
    for (const auto& [name, piece] : kPieceNames) {
      const double bound = proved_bound(piece, mode);
      char shown[32];
      std::snprintf(shown, sizeof shown, "%.4f", bound);
      EXPECT_NE(s.find(" '" + std::string(name) + ", bound " + shown + "' at "), std::string::npos)
          << name << " " << shown << "\n" << s;
      // The step: from the piece's first head (0 for tiny) to its last.
      const Heads h = heads_of(piece);
      const std::string step = tool::shortest_decimal(h.lo) + " " + tool::shortest_decimal(bound) + "\n" +
                               tool::shortest_decimal(h.hi) + " " + tool::shortest_decimal(bound) + "\n";
      EXPECT_NE(s.find(step, bounds), std::string::npos) << name << "\n" << s.substr(bounds);
    }
  }
}

// The second table's bins are equal shares of the bit patterns of |x|:
// every binade the same width.  Over [1/4, 1] (bit patterns 0x3FD0... to
// 0x3FF0..., two binades) 1/2 starts the second half, the pattern just
// below it ends the first; over [2^-40, 1] each of 40 bins is one binade.
TEST(BinTable, LogBinsAreBinadesOfEqualWidth) {
  const Heads quarter{0.25, 1.0};
  EXPECT_EQ(sweep::log_bin_of(0.25, quarter, 2), 0u);
  EXPECT_EQ(sweep::log_bin_of(std::nextafter(0.5, 0.0), quarter, 2), 0u);
  EXPECT_EQ(sweep::log_bin_of(0.5, quarter, 2), 1u);
  EXPECT_EQ(sweep::log_bin_of(-0.75, quarter, 2), 1u);
  EXPECT_EQ(sweep::log_bin_of(0.0, quarter, 2), 0u);  // below the span: the first bin
  EXPECT_EQ(sweep::log_bin_of(2.0, quarter, 2), 1u);  // above it: the last
  const Heads forty{0x1p-40, 1.0};
  for (int e = -40; e < 0; ++e) {
    EXPECT_EQ(sweep::log_bin_of(std::ldexp(1.5, e), forty, 40), static_cast<std::size_t>(e + 40)) << e;
    EXPECT_EQ(sweep::log_bin_of(std::ldexp(1.0, e), forty, 40), static_cast<std::size_t>(e + 40)) << e;
    EXPECT_EQ(sweep::log_bin_start(forty, 40, static_cast<std::size_t>(e + 40)),
              std::bit_cast<std::uint64_t>(std::ldexp(1.0, e)))
        << e;
  }
}

// With the second table, a second panel: |x| on a log scale from 2^-40,
// the tiny and narrow pieces, which the first panel's first bin holds,
// each named with its bound over its part.
TEST(BinTable, TheLogPanelShowsTheTinyAndNarrowPieces) {
  sweep::Options o;
  o.samples = 20'000;
  o.bins = 40;
  o.log_bins = 40;
  o.threads = 2;
  const sweep::Report r = sweep::run(o);
  std::uint64_t counted = 0;
  for (const sweep::Bin& b : r.log_bins) counted += b.count;
  EXPECT_EQ(counted, 20'000u);
  const std::string s = tool::plot_script(r, tool::PlotFormat::png, "t");
  EXPECT_NE(s.find("set multiplot layout 2,1\n"), std::string::npos) << s;
  const std::size_t second = s.find("unset label\n");
  ASSERT_NE(second, std::string::npos) << s;
  EXPECT_NE(s.find("set logscale x 2\n", second), std::string::npos);
  EXPECT_NE(s.find("set xrange [9.094947017729282e-13:0.7853981633974483]\n", second), std::string::npos)
      << s.substr(second);  // 2^-40 to pi/4 rounded
  for (const Piece p : {Piece::tiny, Piece::narrow}) {
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.4f", proved_bound(p, Rounding::nearest));
    EXPECT_NE(s.find(" '" + std::string(piece_name(p)) + ", bound " + shown + "' at ", second), std::string::npos)
        << piece_name(p) << "\n" << s.substr(second);
  }
  EXPECT_NE(s.find(std::string(" from ") + kNarrowFrom + ", graph 0", second), std::string::npos);
  EXPECT_NE(s.find("unset multiplot\n", second), std::string::npos);
  // Without it, one panel, as before.
  EXPECT_EQ(tool::plot_script(sweep_of(sample::Region::all), tool::PlotFormat::png, "t").find("multiplot"),
            std::string::npos);
}

TEST(BinTable, TitleIsQuotedAndScriptHoldsNoControlByte) {
  const std::string s =
      tool::plot_script(sweep_of(sample::Region::narrow), tool::PlotFormat::png, "it's\nsystem('x')");
  EXPECT_NE(s.find("set title 'it''s system(''x'')' noenhanced"), std::string::npos) << s;
}

// A plot file as gnuplot may leave it when its write failed and it still
// exits 0: empty, cut short, or whole.  The PNG is built here from the
// format's definition: the signature, then chunks of a 4-byte big-endian
// length, a 4-byte type, the data and a 4-byte CRC (not checked), the
// last one IEND.
TEST(BinTable, APlotFileIsWholeOrRefused) {
  const auto chunk = [](const std::string& type, const std::string& data) {
    const auto n = static_cast<std::uint32_t>(data.size());
    std::string c;
    for (int shift = 24; shift >= 0; shift -= 8) c += static_cast<char>((n >> shift) & 0xFF);
    return c + type + data + std::string(4, '\0');
  };
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", std::string(13, '\x01')) +
                          chunk("IDAT", std::string(300, '\x02')) + chunk("IEND", "");
  const std::string svg = "<?xml version=\"1.0\"?>\n<svg>\n<path d='M 0 0 L 1 1'/>\n</svg>\n\n";
  struct Case {
    tool::PlotFormat format;
    std::string bytes;
    const char* fault;  // "" for a whole plot
  };
  const Case cases[] = {
      {tool::PlotFormat::png, png, ""},
      {tool::PlotFormat::png, "", "gnuplot wrote nothing"},
      {tool::PlotFormat::png, png.substr(0, 200), "(cut short: no IEND chunk)"},
      {tool::PlotFormat::png, png.substr(0, png.size() - 1), "(cut short: no IEND chunk)"},
      {tool::PlotFormat::png, png + "x", "(bytes after its IEND chunk)"},
      {tool::PlotFormat::png, "GIF89a" + png, "(no PNG signature)"},
      {tool::PlotFormat::svg, svg, ""},
      {tool::PlotFormat::svg, svg.substr(0, 40), "(cut short: no closing </svg> tag)"},
  };
  const std::string path = ::testing::TempDir() + "/kcos-plot-check";
  for (const Case& c : cases) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
    const std::string fault = tool::incomplete_plot(fd, c.format);
    close(fd);
    if (*c.fault == '\0') {
      EXPECT_EQ(fault, "") << c.bytes.size();
    } else {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
  }
  unlink(path.c_str());
}

TEST(BinTable, CsvHasEveryBinAndItsCounts) {
  const sweep::Report r = sweep_of(sample::Region::uniform);
  std::istringstream csv(tool::bins_csv(r));
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line, "bin,abs_x_from,abs_x_to,count,mean_error_ulps,max_error_ulps,x,y,result");
  std::uint64_t rows = 0, counted = 0;
  std::string last_to;
  while (std::getline(csv, line)) {
    std::istringstream fields(line);
    std::string bin, from, to, count;
    std::getline(fields, bin, ',');
    std::getline(fields, from, ',');
    std::getline(fields, to, ',');
    std::getline(fields, count, ',');
    EXPECT_EQ(bin, std::to_string(rows));
    if (rows == 0) {
      EXPECT_EQ(from, "0");
    }
    last_to = to;
    counted += std::stoull(count);
    ++rows;
  }
  EXPECT_EQ(rows, 40u);
  EXPECT_EQ(last_to, "0.7853981633974483");
  EXPECT_EQ(counted, 20'000u);
}

TEST(BinTable, PlotFormatFromTheSuffix) {
  EXPECT_EQ(tool::plot_format_of("a.png"), tool::PlotFormat::png);
  EXPECT_EQ(tool::plot_format_of("dir.x/A.SVG"), tool::PlotFormat::svg);
  EXPECT_EQ(tool::plot_format_of("a.pdf"), std::nullopt);
  EXPECT_EQ(tool::plot_format_of("png"), std::nullopt);
}

}  // namespace
}  // namespace kcos::test
