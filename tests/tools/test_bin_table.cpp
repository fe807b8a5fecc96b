// SPDX-License-Identifier: MIT
// The plot and the CSV of a sweep's table: the x axis spans the region
// swept, with the branch thresholds inside it marked (the thresholds as
// the branch model's bit patterns give them, written out here); the CSV
// has a row per bin whose counts add up to the samples.
#include <sstream>

#include "accuracy_sweep.h"
#include "bin_table.h"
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
  EXPECT_NE(all.find("set output ARG1\n"), std::string::npos);

  // The fixed branch alone: from its first head to pi/4, no threshold inside.
  const std::string fixed = tool::plot_script(sweep_of(sample::Region::fixed), tool::PlotFormat::svg, "t");
  EXPECT_NE(fixed.find(std::string("set xrange [") + kFixedFrom + ":0.7853981633974483]\n"),
            std::string::npos)
      << fixed;
  EXPECT_EQ(fixed.find("set arrow"), std::string::npos) << fixed;
  EXPECT_NE(fixed.find("set label 1 'fixed' at "), std::string::npos) << fixed;
  EXPECT_NE(fixed.find("set terminal svg"), std::string::npos);

  // The wide region ends at 0x3FE9000000000000 = 0.78125 and holds the
  // step to wide-high.
  const std::string wide = tool::plot_script(sweep_of(sample::Region::wide), tool::PlotFormat::png, "t");
  EXPECT_NE(wide.find(std::string("set xrange [") + kWideLowFrom + ":0.78125]\n"), std::string::npos) << wide;
  EXPECT_NE(wide.find(std::string(" from ") + kWideHighFrom + ", graph 0"), std::string::npos) << wide;
  EXPECT_EQ(wide.find(std::string(" from ") + kFixedFrom), std::string::npos) << wide;
}

TEST(BinTable, TitleIsQuotedAndScriptHoldsNoControlByte) {
  const std::string s =
      tool::plot_script(sweep_of(sample::Region::narrow), tool::PlotFormat::png, "it's\nsystem('x')");
  EXPECT_NE(s.find("set title 'it''s system(''x'')' noenhanced\n"), std::string::npos) << s;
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
