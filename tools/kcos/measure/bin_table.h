// SPDX-License-Identifier: MIT
// A sweep's table of bins over |x| as files: the CSV of every bin (its
// range of |x|, count, mean and largest error, and the sample with the
// largest), and the gnuplot script that draws the largest and the mean
// error against |x| over the region swept, with the pieces' thresholds
// that fall inside it and each piece's proved bound.  The script holds
// no user text, not even the output file's name: gnuplot writes the plot
// on its standard output, which is the file.
#ifndef KCOS_TOOLS_BIN_TABLE_H
#define KCOS_TOOLS_BIN_TABLE_H

#include <optional>
#include <string>
#include <string_view>

#include "accuracy_sweep.h"

namespace kcos::tool {

// A partial sweep's table starts with a line "# partial: ...".
std::string bins_csv(const sweep::Report& r);

enum class PlotFormat { png, svg };

// From the file name's suffix, .png or .svg in any case.
std::optional<PlotFormat> plot_format_of(std::string_view path);

// `title` is kcos's own text, never the user's.
std::string plot_script(const sweep::Report& r, PlotFormat format, std::string_view title);

// What is wrong with the plot in the file open at fd, or "" when it is
// whole: a PNG whose chunks run from its signature to an IEND chunk that
// ends the file, or an SVG that ends with its closing tag.  gnuplot exits
// 0 even when its own write failed (a full disk, a file size limit).
std::string incomplete_plot(int fd, PlotFormat format);

}  // namespace kcos::tool

#endif
