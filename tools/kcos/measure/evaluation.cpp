// SPDX-License-Identifier: MIT
#include "measure/evaluation.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "contract_sampler.h"
#include "fenv_flags.h"
#include "text/json_writer.h"
#include "measure/input_selection.h"
#include "k_cos_branches.h"
#include "mpfr_reference.h"
#include "rounding_modes.h"

namespace kcos::tool {
namespace {

// Runs the kernel on one pair (x, y), judges the result against MPFR and reports the outcome as
// text or as a JSON object. evaluate() fills an Evaluation in one pass: contract, result, flags,
// piece, reference, then verdict and error. format_text() and format_json() only read that record,
// so neither calls the kernel again. A pair outside the contract is evaluated all the same, and
// the report says which condition it breaks.
std::string formatted(const char* fmt, auto... args) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// "label   BITS  hex float  decimal", the label in 8 columns; subnormals
// say so, as a decimal written for them reads as a nearby value.
std::string number_line(const char* label, double d) {
  return formatted("%-8s", label) + bits_hex(d) + "  " + hex_float(d) + "  " + shortest_decimal(d) +
         (std::fpclassify(d) == FP_SUBNORMAL ? "  (subnormal)" : "");
}

}  // namespace

// The first test that fails names the outcome, so a pair of two NaNs gives x_not_a_number. The
// tail test comes last because its bound depends on x, which must have passed its own tests by
// then.
Contract contract_of(double x, double y) {
  if (std::isnan(x)) return Contract::x_not_a_number;
  if (!sample::head_in_contract(x)) return Contract::x_above_pi4;
  if (std::isnan(y)) return Contract::y_not_a_number;
  if (!sample::tail_in_contract(x, y)) return Contract::y_above_half_ulp;
  return Contract::inside;
}

const char* contract_text(Contract c) {
  switch (c) {
    case Contract::inside: return "inside";
    case Contract::x_not_a_number: return "outside: x is NaN";
    case Contract::x_above_pi4: return "outside: |x| > pi/4";
    case Contract::y_not_a_number: return "outside: y is NaN";
    case Contract::y_above_half_ulp: return "outside: |y| > ulp(x)/2";
  }
  return "?";
}

Evaluation evaluate(double x, double y, Rounding mode) {
  Evaluation e;
  e.x = x;
  e.y = y;
  e.rounding = mode;
  e.contract = contract_of(x, y);
  // The caller's flags are set aside and cleared first; one already raised would otherwise be
  // reported as the kernel's.
  std::fexcept_t saved;
  std::fegetexceptflag(&saved, FE_ALL_EXCEPT);
  std::feclearexcept(FE_ALL_EXCEPT);
  e.result = kernel_in_mode(x, y, mode);
  // Read straight after the call: the MPFR work below could raise flags of its own.
  e.flags = std::fetestexcept(FE_ALL_EXCEPT);
  std::fesetexceptflag(&saved, FE_ALL_EXCEPT);

  e.piece = piece_of(x);
  // qx keeps its default 0 for the other pieces, so both formatters repeat this test before they
  // print it.
  if (has_split_term(e.piece)) e.qx = split_term(abs_high_word(x));
  e.reference = ref::correctly_rounded_cos(x, y, mode);
  // The verdict and the error as the sweep measures them: any NaN is
  // right where cos(x + y) is NaN.
  const ref::Measurement m = ref::measure(x, y, e.result, mode);
  e.correctly_rounded = m.correctly_rounded;
  e.error_ulps = m.error_ulps;
  return e;
}

std::string flag_names(int flags) { return flags::names(flags); }

std::string format_text(const Evaluation& e) {
  std::string branch(branch_name(e.piece));
  if (has_split_term(e.piece)) branch += " (qx = " + hex_float(e.qx) + ")";
  std::string s;
  s += number_line("x", e.x) + "\n";
  s += number_line("y", e.y) + "\n";
  s += number_line("result", e.result) + "\n";
  // Text output names the rounding mode only when it is not to nearest; the JSON always carries
  // it.
  const bool nearest = e.rounding == Rounding::nearest;
  s += number_line("mpfr", e.reference) + "  (correctly rounded" +
       (nearest ? std::string() : std::string(" ") + rounding_title(e.rounding)) + ")\n";
  s += "error   " + formatted("%.4f", e.error_ulps) + " ulp, " +
       (e.correctly_rounded ? "correctly rounded\n" : "not correctly rounded\n");
  s += "branch  " + branch + "\n";
  s += "piece   " + std::string(piece_name(e.piece)) + "\n";
  s += "flags   " + flag_names(e.flags) + "\n";
  // "rounding" and "contract" fill the 8 label columns by themselves, so two spaces follow them
  // and their values start two columns further right.
  if (!nearest) s += "rounding  " + std::string(rounding_title(e.rounding)) + "\n";
  // An error far above one ulp is then no fault of the kernel's.
  if (e.contract != Contract::inside) s += "contract  " + std::string(contract_text(e.contract)) + "\n";
  return s;
}

std::string format_json(const Evaluation& e, std::uint64_t line_number) {
  JsonObject j;
  // 0 stands for an input without a line number, so real lines must count from 1.
  if (line_number > 0) j.integer("line", line_number);
  j.number_and_bits("x", e.x).number_and_bits("y", e.y).number_and_bits("result", e.result);
  j.text("branch", branch_name(e.piece));
  j.text("piece", piece_name(e.piece));
  if (has_split_term(e.piece)) j.number("qx", e.qx);
  j.number_and_bits("reference", e.reference);
  j.boolean("correctly_rounded", e.correctly_rounded);
  j.number("error_ulps", e.error_ulps);
  j.text("flags", flag_names(e.flags));
  j.text("rounding", rounding_name(e.rounding));
  j.text("contract", contract_text(e.contract));
  return j.str();
}

}  // namespace kcos::tool
