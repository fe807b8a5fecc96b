// SPDX-License-Identifier: MIT
#include "accuracy_command.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "evaluation.h"
#include "k_cos_branches.h"
#include "parallel_for.h"
#include "progress_bar.h"

namespace kcos::tool {
namespace {

// A string literal for a gnuplot script: single-quoted, where nothing is
// substituted and a quote is written twice.
std::string gnuplot_quoted(const std::string& s) {
  // The surrounding quotes are added here too, so callers pass the bare text: it's becomes
  // 'it''s'.
  std::string q = "'";
  for (const char c : s) {
    if (c == '\'') q += '\'';
    q += c;
  }
  return q + "'";
}

// The size is compared first because s.size() - suffix.size() is unsigned and would wrap for a
// string shorter than the suffix.
bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string format_summary(const sweep::Report& r) {
  char line[256];
  std::string s;
  // Percentage of the samples evaluated; a sweep that evaluated none gives 0 instead of dividing
  // by zero.
  const auto share = [&](std::uint64_t n) {
    return r.samples == 0 ? 0.0 : 100.0 * static_cast<double>(n) / static_cast<double>(r.samples);
  };
  std::snprintf(line, sizeof line, "largest error      %.4f ulp\n", r.worst.error_ulps);
  s += line;
  s += "  at x = " + hex_float(r.worst.x) + " (bits:" + bits_hex(r.worst.x) + "),\n";
  s += "     y = " + hex_float(r.worst.y) + " (bits:" + bits_hex(r.worst.y) + ")\n";
  s += "  result " + hex_float(r.worst.result) + " (bits:" + bits_hex(r.worst.result) + ")\n";
  const std::string mode = r.rounding == sweep::Rounding::nearest
                               ? std::string()
                               : std::string(" ") + sweep::rounding_title(r.rounding);
  std::snprintf(line, sizeof line, "correctly rounded%s  %.3f%% (%" PRIu64 " of %" PRIu64 ")\n",
                mode.c_str(), share(r.correctly_rounded), r.correctly_rounded, r.samples);
  s += line;
  s += "errors by tenth of an ulp:\n";
  for (std::size_t k = 0; k < sweep::kHistogramBuckets; ++k) {
    const std::uint64_t n = r.histogram[k];
    // One mark stands for two percent, and adding 0.999 before the truncation nearly rounds up: 3%
    // gives 1.5 + 0.999 = 2.499, so 2 marks, and 0.5% still gets 1.
    const auto bar = static_cast<std::size_t>(share(n) / 2 + (n > 0 ? 0.999 : 0.0));
    // Bucket k covers k/10 up to (k + 1)/10, so k = 3 prints [0.3, 0.4); the last bucket has no
    // upper edge and takes everything from 1 ulp up.
    if (k + 1 < sweep::kHistogramBuckets) {
      std::snprintf(line, sizeof line, "  [%.1f, %.1f)  %10" PRIu64 "  %7.3f%%  ",
                    static_cast<double>(k) / 10, static_cast<double>(k + 1) / 10, n, share(n));
    } else {
      std::snprintf(line, sizeof line, "  [1.0, inf)  %10" PRIu64 "  %7.3f%%  ", n, share(n));
    }
    s += line + std::string(bar, '#') + "\n";
  }
  return s;
}

bool write_envelope_csv(const sweep::Report& r, const std::string& path) {
  std::ofstream f(path);
  if (!f) return false;
  f << "bin,x,y,result,error_ulps\n";
  for (std::size_t k = 0; k < r.envelope.size(); ++k) {
    const sweep::Point& p = r.envelope[k];
    // A point with a negative error gets no row, but k still advances, so the bin numbers in the
    // file can have gaps.
    if (p.error_ulps < 0) continue;
    f << k << "," << hex_float(p.x) << "," << hex_float(p.y) << "," << hex_float(p.result) << ","
      << shortest_decimal(p.error_ulps) << "\n";
  }
  return static_cast<bool>(f);
}

// Picks gnuplot's terminal from the file's ending, pipes it a script that reads the CSV, and
// reports failures on err. The ending is matched case-sensitively and checked before gnuplot is
// started.
bool plot_envelope(const std::string& csv_path, const std::string& plot_path,
                   const std::string& title, std::ostream& err) {
  std::string terminal;
  if (ends_with(plot_path, ".png")) {
    terminal = "pngcairo size 1200,600 font 'sans,10'";
  } else if (ends_with(plot_path, ".svg")) {
    terminal = "svg size 1200,600 dynamic font 'sans,10'";
  } else {
    err << "kcos accuracy: '" << plot_path << "': the plot file must end in .png or .svg\n";
    return false;
  }
  // The script goes to gnuplot's standard input; file names only ever
  // appear inside quoted string literals.
  FILE* gp = popen("gnuplot", "w");
  if (gp == nullptr) {
    err << "kcos accuracy: cannot run gnuplot\n";
    return false;
  }
  std::string script;
  script += "set terminal " + terminal + "\n";
  script += "set output " + gnuplot_quoted(plot_path) + "\n";
  script += "set datafile separator ','\n";
  // With noenhanced gnuplot prints underscores as they are; otherwise those in __kernel_cos would
  // be typeset as subscripts.
  script += "set title " + gnuplot_quoted(title) + " noenhanced\n";
  script += "set xlabel 'x (head of the reduced argument)'\n";
  script += "set ylabel 'largest error in the bin (ulp)'\n";
  const std::string pi4 = shortest_decimal(kPiOver4);
  script += "set xrange [-" + pi4 + ":" + pi4 + "]\n";
  // The fixed range leaves a little room above the 1 ulp line and keeps plots of different sweeps
  // comparable; anything above 1.05 falls outside the picture.
  script += "set yrange [0:1.05]\n";
  script += "set grid ytics\n";
  script += "set key bottom center opaque box\n";
  // Where the wide branch and its fixed split term start (the tiny branch,
  // |x| < 2^-27, is too thin to draw).
  const std::string marks[] = {shortest_decimal(heads_of(Branch::wide_low).lo),
                               shortest_decimal(heads_of(Branch::fixed).lo)};
  // Each arrow needs a tag of its own, since setting a tag again would replace the earlier arrow.
  // Two marks with two signs use tags 1 to 4.
  int id = 1;
  for (const std::string& m : marks) {
    for (const char* sign : {"", "-"}) {
      script += "set arrow " + std::to_string(id++) + " from " + sign + m + ",0 to " + sign + m +
                ",1.05 nohead dashtype 2 linecolor rgb '#888888'\n";
    }
  }
  script += "set label 1 'narrow' at 0,1.0 center\n";
  script += "set label 2 'wide' at 0.54,1.0 center\n";
  script += "set label 3 'wide' at -0.54,1.0 center\n";
  script += "set label 4 'qx=0.28125' at 0.775,0.93 right font 'sans,8'\n";
  script += "set label 5 'qx=0.28125' at -0.775,0.93 left font 'sans,8'\n";
  // Columns 2 and 5 are x and error_ulps as write_envelope_csv orders them, and skip 1 passes over
  // its header row; a change to the CSV's columns must be made here too.
  script += "plot " + gnuplot_quoted(csv_path) +
            " using 2:5 skip 1 with lines linecolor rgb '#3366cc' title 'largest error per bin', "
            "1 with lines dashtype 3 linecolor rgb '#cc3333' title '1 ulp'\n";
  std::fputs(script.c_str(), gp);
  // pclose waits for gnuplot to exit, so the CSV is no longer needed once this function returns. A
  // missing gnuplot usually shows up here as well, because popen succeeds as soon as the shell
  // starts.
  const int status = pclose(gp);
  if (status != 0) {
    err << "kcos accuracy: gnuplot failed writing '" << plot_path << "'\n";
    return false;
  }
  return true;
}

// Takes the options by value because it fills in the bin count and the progress callback. Returns
// 0 on success and 1 when a file or the plot could not be produced; the summary is printed before
// either is tried.
int run_accuracy(AccuracyOptions o, std::ostream& out, std::ostream& err) {
  const bool want_envelope = !o.plot_file.empty() || !o.csv_file.empty();
  // Both the CSV and the plot are drawn from the envelope, so asking for either without a bin
  // count turns it on with 1000 bins.
  if (want_envelope && o.sweep.envelope_bins == 0) o.sweep.envelope_bins = 1000;
  const unsigned threads = thread_count(o.sweep.threads);
  out << "kcos accuracy: " << o.sweep.samples << " samples, region " << o.region_name << ", seed "
      << o.sweep.seed << ", " << threads << " threads, rounding "
      << sweep::rounding_title(o.sweep.rounding) << "\n";
  // Shows the header before the sweep, which may run for a long time.
  out.flush();

  ProgressBar bar(o.sweep.samples);
  // The callback holds a reference to bar, so bar must outlive the call to sweep::run.
  o.sweep.progress = [&bar](std::uint64_t done) { bar.update(done); };
  const auto start = std::chrono::steady_clock::now();
  const sweep::Report r = sweep::run(o.sweep);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  bar.finish();

  out << format_summary(r);
  char line[128];
  // The rate counts the samples evaluated, not those requested: 50 million in 20 s prints 2.50 M
  // samples/s.
  std::snprintf(line, sizeof line, "time               %.2f s (%.2f M samples/s)\n", seconds,
                static_cast<double>(r.samples) / seconds / 1e6);
  out << line;

  int status = 0;
  // csv is the file the plot reads, whoever chose it; scratch stays empty unless the file is a
  // temporary one made here, and so decides what is removed at the end.
  std::string csv = o.csv_file;
  std::string scratch;
  if (!o.plot_file.empty() && csv.empty()) {
    // A fresh private file (mkstemps), never a guessable name.
    std::string name = (std::filesystem::temp_directory_path() / "kcos-envelope-XXXXXX.csv").string();
    // The 4 is the length of ".csv", which mkstemps must leave alone while it replaces the six X's
    // before it in place.
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0) {
      err << "kcos accuracy: cannot create a temporary file\n";
      return 1;
    }
    // The file now exists under its final name; write_envelope_csv opens it again by path, so this
    // descriptor is not needed.
    close(fd);
    scratch = csv = name;
  }
  if (!csv.empty()) {
    if (write_envelope_csv(r, csv)) {
      if (!o.csv_file.empty()) out << "data written to " << o.csv_file << "\n";
    } else {
      err << "kcos accuracy: cannot write '" << csv << "'\n";
      status = 1;
    }
  }
  // A CSV that could not be written leaves nothing to plot, so gnuplot is not started.
  if (status == 0 && !o.plot_file.empty()) {
    const std::string title = "kcos: error of __kernel_cos against MPFR, " +
                              std::to_string(r.samples) + " samples (" + o.region_name + ", rounding " +
                              sweep::rounding_title(r.rounding) + ")";
    if (plot_envelope(csv, o.plot_file, title, err)) {
      out << "plot written to " << o.plot_file << "\n";
    } else {
      status = 1;
    }
  }
  // Must come after plot_envelope, since gnuplot reads this file. It also runs when writing or
  // plotting failed, and leaves a CSV the user asked for in place.
  if (!scratch.empty()) std::filesystem::remove(scratch);
  return status;
}

}  // namespace kcos::tool
