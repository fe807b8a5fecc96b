/*
 * Runs the kernel once for a pair (x, y) and gathers what belongs to that call: the floating-point
 * flags it raised, the branch its thresholds select, and the reference value and error. evaluate()
 * fills an Evaluation; format_text() and format_json() only read it, so both reports rest on the
 * same numbers. The smaller formatters write a double as bits, hex float or shortest decimal, so a
 * reported value can be reproduced exactly.
 */
#include "evaluation.h"

#include <bit>
#include <cfenv>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <utility>

#include "k_cos_eval.h"
#include "kcos.h"
#include "fenv_flags.h"
#include "math_private.h"
#include "mpfr_reference.h"

namespace kcos::tool {
namespace {

std::string formatted(const char* fmt, auto... args) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// A JSON number, or a string for values JSON cannot hold.
std::string json_number(double d) {
  // to_chars writes infinities and NaNs as words such as inf, which are not JSON numbers, hence
  // the quotes.
  if (std::isfinite(d)) return shortest_decimal(d);
  return "\"" + shortest_decimal(d) + "\"";
}

}  // namespace

Evaluation evaluate(double x, double y) {
  Evaluation e;
  e.x = x;
  e.y = y;
  std::fexcept_t saved;
  std::fegetexceptflag(&saved, FE_ALL_EXCEPT);
  std::feclearexcept(FE_ALL_EXCEPT);
  e.result = __kernel_cos(x, y);
  // Read before the reference is computed, so that its arithmetic cannot add flags to the
  // kernel's.
  e.flags = std::fetestexcept(FE_ALL_EXCEPT);
  std::fesetexceptflag(&saved, FE_ALL_EXCEPT);

  // The same integer tests as the kernel, on the same thresholds.
  const auto ix = static_cast<__int32_t>(high_word_of(x) & 0x7fffffff);
  // The mask has cleared the sign bit, so signed comparison orders by magnitude: -0.5 has the high
  // word 0xbfe00000 and gives 0x3fe00000, just as 0.5 does.
  if (ix < kTinyBelow) {
    e.branch = Branch::tiny;
  } else if (ix < kNarrowBelow) {
    e.branch = Branch::narrow;
  } else {
    e.branch = Branch::wide;
    // Set in this branch only; elsewhere qx stays 0, and both formatters leave it out.
    e.qx = split_term(ix);
  }
  e.correctly_rounded = ref::correctly_rounded_cos(x, y);
  e.error_ulps = ref::ulp_error(x, y, e.result);
  return e;
}

const char* branch_name(Branch b) {
  switch (b) {
    case Branch::tiny: return "tiny";
    case Branch::narrow: return "narrow";
    case Branch::wide: return "wide";
  }
  return "?";
}

std::string flag_names(int flags) { return flags::names(flags); }

std::string bits_hex(double d) {
  return formatted("%016" PRIX64, std::bit_cast<std::uint64_t>(d));
}

std::string hex_float(double d) { return formatted("%a", d); }

std::string shortest_decimal(double d) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return ec == std::errc() ? std::string(buf, end) : "?";
}

std::string format_text(const Evaluation& e) {
  std::string branch = branch_name(e.branch);
  if (e.branch == Branch::wide) branch += " (qx = " + hex_float(e.qx) + ")";
  std::string s;
  s += "x       " + bits_hex(e.x) + "  " + hex_float(e.x) + "  " + shortest_decimal(e.x) + "\n";
  s += "y       " + bits_hex(e.y) + "  " + hex_float(e.y) + "  " + shortest_decimal(e.y) + "\n";
  s += "result  " + bits_hex(e.result) + "  " + hex_float(e.result) + "  " +
       shortest_decimal(e.result) + "\n";
  s += "mpfr    " + bits_hex(e.correctly_rounded) + "  " + hex_float(e.correctly_rounded) + "  " +
       shortest_decimal(e.correctly_rounded) + "  (correctly rounded)\n";
  // Decided by the bit patterns, not by the printed error, which is rounded to four decimals: +0
  // against -0 does not count as correctly rounded.
  s += "error   " + formatted("%.4f", e.error_ulps) + " ulp" +
       (std::bit_cast<std::uint64_t>(e.result) == std::bit_cast<std::uint64_t>(e.correctly_rounded)
            ? ", correctly rounded\n"
            : "\n");
  s += "branch  " + branch + "\n";
  s += "flags   " + flag_names(e.flags) + "\n";
  return s;
}

std::string format_json(const Evaluation& e) {
  std::string s = "{";
  s += "\"x\":" + json_number(e.x) + ",\"x_bits\":\"" + bits_hex(e.x) + "\"";
  s += ",\"y\":" + json_number(e.y) + ",\"y_bits\":\"" + bits_hex(e.y) + "\"";
  s += ",\"result\":" + json_number(e.result) + ",\"result_bits\":\"" + bits_hex(e.result) + "\"";
  s += ",\"result_hex\":\"" + hex_float(e.result) + "\"";
  s += ",\"branch\":\"" + std::string(branch_name(e.branch)) + "\"";
  if (e.branch == Branch::wide) s += ",\"qx\":\"" + hex_float(e.qx) + "\"";
  // This key holds the reference value, not a yes or no: a reader compares its bits with
  // result_bits.
  s += ",\"correctly_rounded\":" + json_number(e.correctly_rounded) +
       ",\"correctly_rounded_bits\":\"" + bits_hex(e.correctly_rounded) + "\"";
  s += ",\"error_ulps\":" + json_number(e.error_ulps);
  s += ",\"flags\":\"" + flag_names(e.flags) + "\"}";
  return s;
}

}  // namespace kcos::tool
