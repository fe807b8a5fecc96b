// SPDX-License-Identifier: MIT
// The library's AVX-512 batch build, run on a machine with no operating
// system (under Bochs, wherever the host CPU lacks AVX-512), against the
// library's FMA build of the scalar kernel, both as libkcos.a holds them.
// Bit for bit (any NaN for a NaN) and flag for flag, the flags of a call
// being the union of the scalar calls' (MXCSR):
//  1. the conformance inputs (digest_inputs.h) in the conformance
//     program's blocks, and both digests over them, which run.sh compares
//     with the committed ones;
//  2. the same inputs in one call: the streaming path (non-temporal
//     stores, the output not vector-aligned), in place (the prefetching
//     path), and with no tails;
//  3. the heads of the wide branch where the split term's last bit
//     decides a rounding (split_term_edges.h), either sign, with zero
//     tails and with none;
//  4. four sets of inputs (qx from x, log-uniform to the subnormals, the
//     thresholds, arbitrary bit patterns) at every length 0-100, every
//     alignment of the inputs and of the output, with tails and without:
//     signalling NaNs around the elements (read into the arithmetic, they
//     would raise invalid), a marker around the output (nothing else may
//     be written); and each ending at, and starting after, an absent page
//     (nothing outside the arrays may be touched: a page fault);
//  5. one tiny head, or one ordinary head among tiny ones, at every
//     position of every length 1-17 and 64-81 (each path through a call:
//     two pairs of vectors a step, one pair, one vector, the masked rest).
// The report goes to the serial port, ending "harness: passed" or
// "harness: FAILED".
#include <cstddef>
#include <cstdint>

#include "binary64.h"
#include "digest_inputs.h"
#include "k_cos_array_streaming.h"
#include "machine.h"
#include "split_term_edges.h"

// The builds under test, from the library's static archive.
extern "C" void __kcos_kernel_cos_array_avx512(std::size_t n, const double* x, const double* y, double* out);
extern "C" double __kcos_kernel_cos_hw(double x, double y);

namespace {

using bochs::print;
using bochs::print_decimal;
using bochs::print_hex;
using kcos::binary64::bits;
using kcos::binary64::from_bits;
using namespace kcos::conformance;

constexpr std::size_t kInputs = kDigestInputCount;
// The AVX-512 build's lanes: eight doubles.
constexpr std::size_t kLanes = 8;
constexpr std::uint64_t kSignallingNaN = 0x7FF4000000000001ull;
constexpr std::uint64_t kMarker = 0x7FF4DEADBEEF0000ull;  // a signalling NaN too

alignas(64) double xs[kInputs];
alignas(64) double ys[kInputs];
alignas(64) double outs[kInputs + kLanes];
alignas(64) double refs[kInputs];
alignas(64) double refs_no_tail[kInputs];

void batch(std::size_t n, const double* x, const double* y, double* out) {
  __kcos_kernel_cos_array_avx512(n, x, y, out);
}
double scalar(double x, double y) { return __kcos_kernel_cos_hw(x, y); }

bool is_nan(std::uint64_t b) { return (b & kcos::binary64::kMagnitude) > kcos::binary64::kExponent; }
bool same(double got, double want) {
  return bits(got) == bits(want) || (is_nan(bits(got)) && is_nan(bits(want)));
}

// A group of checks: its failures, the first few printed.
class Group {
 public:
  explicit Group(const char* name) : name_(name) {}
  // Whether the check passed; otherwise counts it, and prints it with the
  // element's inputs where they are given (y null: no tail).
  bool check(bool ok, const char* what, std::size_t n, std::size_t at, std::uint64_t got, std::uint64_t want,
             const double* x = nullptr, const double* y = nullptr) {
    ++checks_;
    if (ok) return true;
    if (failures_++ < 4) {
      print("FAIL ");
      print(name_);
      if (context_ != nullptr) {
        print(", ");
        print(context_);
      }
      print(": ");
      print(what);
      print(", n = ");
      print_decimal(n);
      print(", element ");
      print_decimal(at);
      if (x != nullptr) {
        print(" (x = ");
        print_hex(bits(*x));
        print(y != nullptr ? ", y = " : ", no tail");
        if (y != nullptr) print_hex(bits(*y));
        print(")");
      }
      print(": got ");
      print_hex(got);
      print(", want ");
      print_hex(want);
      print("\n");
    }
    return false;
  }
  // What the checks from here on are about, printed with their failures.
  void about(const char* context) { context_ = context; }
  std::uint64_t failures() const { return failures_; }
  void report() const {
    print(failures_ == 0 ? "ok   " : "FAIL ");
    print(name_);
    print(": ");
    print_decimal(checks_);
    print(" checks");
    if (failures_ != 0) {
      print(", ");
      print_decimal(failures_);
      print(" failed");
    }
    print("\n");
  }

 private:
  const char* name_;
  const char* context_ = nullptr;
  std::uint64_t checks_ = 0, failures_ = 0;
};

std::uint64_t total_failures = 0;
void finish(const Group& g) {
  g.report();
  total_failures += g.failures();
}

struct Digests {
  std::uint64_t bits = 0;  // over the results
  std::uint64_t full = 0;  // over the results, then the flags of the flag cases
};

// The flags the batch form raised over n elements.
std::uint64_t batch_flags(std::size_t n, const double* x, const double* y, double* out) {
  bochs::clear_ieee_flags();
  batch(n, x, y, out);
  return bochs::ieee_flags();
}

// 1. The conformance inputs in the conformance program's blocks; each
// block's flags against the union of its scalar calls'.  Leaves the scalar
// results in refs and returns the union of all their flags.
std::uint64_t conformance_blocks(Digests& digests) {
  Group g("conformance inputs in blocks of 1-38");
  std::size_t count = 0;
  for_each_digest_input([&](const kcos::sample::Pair& p) {
    if (count < kInputs) {
      xs[count] = p.x;
      ys[count] = p.y;
    }
    ++count;
  });
  g.check(count == kInputs, "count of inputs", count, 0, count, kInputs);
  std::uint64_t all_flags = 0;
  for (std::size_t i = 0, len = kFirstBlockLength; i < kInputs; i += len, len = next_block_length(len)) {
    const std::size_t n = len < kInputs - i ? len : kInputs - i;
    const std::uint64_t batched = batch_flags(n, xs + i, ys + i, outs + i);
    bochs::clear_ieee_flags();
    for (std::size_t k = i; k < i + n; ++k) refs[k] = scalar(xs[k], ys[k]);
    const std::uint64_t scalars = bochs::ieee_flags();
    all_flags |= scalars;
    g.check(batched == scalars, "flags of the block", n, i, batched, scalars);
  }
  Digest d;
  for (std::size_t k = 0; k < kInputs; ++k) {
    d.add_result(refs[k]);
    g.check(same(outs[k], refs[k]), "result", kInputs, k, bits(outs[k]), bits(refs[k]), &xs[k], &ys[k]);
  }
  digests.bits = d.value();
  // The flag cases: the scalar kernel's flags into the full digest, the
  // batch form's for one element against them.
  for (const double x : kFlagCaseHeads) {
    for (const double y : kFlagCaseTails) {
      bochs::clear_ieee_flags();
      const double r = scalar(x, y);
      const std::uint64_t scalars = bochs::ieee_flags();
      double out = 0;
      const std::uint64_t batched = batch_flags(1, &x, &y, &out);
      d.add_word(scalars);
      g.check(batched == scalars, "flags of a flag case", 1, 0, batched, scalars, &x, &y);
      g.check(same(out, r), "result of a flag case", 1, 0, bits(out), bits(r), &x, &y);
    }
  }
  digests.full = d.value();
  finish(g);
  return all_flags;
}

// 2. All the inputs in one call: past the streaming threshold, with the
// output five elements off a vector's alignment; in place; without tails.
void whole_arrays(std::uint64_t all_flags) {
  static_assert(kInputs >= kcos::kStreamingStoresFrom, "the whole inputs take the streaming path");
  Group g("the conformance inputs in one call");
  constexpr std::size_t kOff = 5;
  std::uint64_t f = batch_flags(kInputs, xs, ys, outs + kOff);
  g.check(f == all_flags, "flags, streaming", kInputs, 0, f, all_flags);
  for (std::size_t k = 0; k < kInputs; ++k) {
    g.check(same(outs[kOff + k], refs[k]), "result, streaming", kInputs, k, bits(outs[kOff + k]), bits(refs[k]),
            &xs[k], &ys[k]);
  }
  for (std::size_t k = 0; k < kInputs; ++k) outs[k] = xs[k];
  f = batch_flags(kInputs, outs, ys, outs);
  g.check(f == all_flags, "flags, in place", kInputs, 0, f, all_flags);
  for (std::size_t k = 0; k < kInputs; ++k) {
    g.check(same(outs[k], refs[k]), "result, in place", kInputs, k, bits(outs[k]), bits(refs[k]), &xs[k], &ys[k]);
  }
  bochs::clear_ieee_flags();
  for (std::size_t k = 0; k < kInputs; ++k) refs_no_tail[k] = scalar(xs[k], 0.0);
  const std::uint64_t want = bochs::ieee_flags();
  f = batch_flags(kInputs, xs, nullptr, outs);
  g.check(f == want, "flags, no tails", kInputs, 0, f, want);
  for (std::size_t k = 0; k < kInputs; ++k) {
    g.check(same(outs[k], refs_no_tail[k]), "result, no tails", kInputs, k, bits(outs[k]), bits(refs_no_tail[k]),
            &xs[k]);
  }
  finish(g);
}

// 3. The heads where the split term's last bit decides a rounding.
constexpr std::size_t kMaxEdges = 1 << 15;
alignas(64) double edge_x[kMaxEdges], edge_y[kMaxEdges];

void split_term_edges() {
  Group g("heads where the split term's last bit decides a rounding");
  std::size_t n = 0;
  bochs::for_each_split_term_edge([&](std::uint64_t head) {
    for (const std::uint64_t sign : {std::uint64_t{0}, kcos::binary64::kSign}) {
      if (n < kMaxEdges) edge_x[n] = from_bits(head | sign);
      ++n;
    }
  });
  if (!g.check(n <= kMaxEdges, "count of heads", n, 0, n, kMaxEdges)) {
    finish(g);
    return;
  }
  for (std::size_t k = 0; k < n; ++k) edge_y[k] = 0.0;
  bochs::clear_ieee_flags();
  for (std::size_t k = 0; k < n; ++k) refs_no_tail[k] = scalar(edge_x[k], 0.0);
  const std::uint64_t want = bochs::ieee_flags();
  for (const double* y : {static_cast<const double*>(edge_y), static_cast<const double*>(nullptr)}) {
    const std::uint64_t f = batch_flags(n, edge_x, y, outs);
    g.check(f == want, "flags", n, 0, f, want);
    for (std::size_t k = 0; k < n; ++k) {
      g.check(same(outs[k], refs_no_tail[k]), "result", n, k, bits(outs[k]), bits(refs_no_tail[k]), &edge_x[k],
              y != nullptr ? &edge_y[k] : nullptr);
    }
  }
  finish(g);
}

// The sets of inputs of the length sweeps: kSetLength inputs from a part
// of the conformance inputs, their scalar results and flags, with tails
// and without.
constexpr std::size_t kMaxLength = 100;
constexpr std::size_t kSetLength = 128;
struct InputSet {
  const char* name;
  std::size_t first;  // index into the conformance inputs
  double result[kSetLength], result_no_tail[kSetLength];
  std::uint64_t flags[kSetLength], flags_no_tail[kSetLength];
};

constexpr std::size_t start_of(kcos::sample::Region region) {
  std::size_t at = 0;
  for (const auto& [r, count] : kSampledParts) {
    if (r == region) return at;
    at += static_cast<std::size_t>(count);
  }
  return at;
}

InputSet sets[] = {
    {"qx from x", start_of(kcos::sample::Region::qx_from_x), {}, {}, {}, {}},
    {"log-uniform", start_of(kcos::sample::Region::near_zero), {}, {}, {}, {}},
    {"thresholds", start_of(kcos::sample::Region::thresholds), {}, {}, {}, {}},
    {"arbitrary bits", kSampledInputs + kEdgeInputs, {}, {}, {}, {}},
};

void prepare(InputSet& s) {
  for (std::size_t k = 0; k < kSetLength; ++k) {
    const double x = xs[s.first + k], y = ys[s.first + k];
    bochs::clear_ieee_flags();
    s.result[k] = scalar(x, y);
    s.flags[k] = bochs::ieee_flags();
    bochs::clear_ieee_flags();
    s.result_no_tail[k] = scalar(x, 0.0);
    s.flags_no_tail[k] = bochs::ieee_flags();
  }
}

// One call on the first n inputs of s at x, y (null: no tails) and out,
// with out_size elements of out's buffer from out_base marked beforehand:
// the results, the flags, and the marker everywhere else.
void check_call(Group& g, const InputSet& s, std::size_t n, const double* x, const double* y, double* out,
                double* out_base, std::size_t out_size) {
  for (std::size_t k = 0; k < out_size; ++k) out_base[k] = from_bits(kMarker);
  const std::uint64_t f = batch_flags(n, x, y, out);
  std::uint64_t want = 0;
  for (std::size_t k = 0; k < n; ++k) want |= y != nullptr ? s.flags[k] : s.flags_no_tail[k];
  g.about(s.name);
  g.check(f == want, y != nullptr ? "flags" : "flags, no tails", n, 0, f, want);
  for (std::size_t k = 0; k < n; ++k) {
    const double r = y != nullptr ? s.result[k] : s.result_no_tail[k];
    g.check(same(out[k], r), "result", n, k, bits(out[k]), bits(r), &x[k], y != nullptr ? &y[k] : nullptr);
  }
  for (std::size_t k = 0; k < out_size; ++k) {
    double* p = out_base + k;
    if (p < out || p >= out + n) g.check(bits(*p) == kMarker, "written outside the output", n, k, bits(*p), kMarker);
  }
}

// Copies the first n inputs of s to x and, if y is not null, to y; fills
// [base, base + size) around them with signalling NaNs.
void place(const InputSet& s, std::size_t n, double* x_base, double* x, double* y_base, double* y,
           std::size_t size) {
  for (std::size_t k = 0; k < size; ++k) x_base[k] = y_base[k] = from_bits(kSignallingNaN);
  for (std::size_t k = 0; k < n; ++k) {
    x[k] = xs[s.first + k];
    y[k] = ys[s.first + k];
  }
}

// 4a. Every length at every alignment of the inputs (x and y apart) and of
// the output, with tails and without.
constexpr std::size_t kPad = 2 * kLanes;
constexpr std::size_t kBuffer = kPad + kMaxLength + kPad;
alignas(64) double x_buffer[kBuffer], y_buffer[kBuffer], out_buffer[kBuffer];

void lengths_and_alignments() {
  Group g("every length 0-100 at every alignment");
  for (const InputSet& s : sets) {
    for (std::size_t n = 0; n <= kMaxLength; ++n) {
      for (std::size_t in_offset = 0; in_offset < kLanes; ++in_offset) {
        const std::size_t y_offset = (in_offset * 3 + 1) % kLanes;
        double* x = x_buffer + kPad + in_offset - kLanes / 2;
        double* y = y_buffer + kPad + y_offset - kLanes / 2;
        place(s, n, x_buffer, x, y_buffer, y, kBuffer);
        for (std::size_t out_offset = 0; out_offset < kLanes; ++out_offset) {
          double* out = out_buffer + kPad + out_offset - kLanes / 2;
          check_call(g, s, n, x, y, out, out_buffer, kBuffer);
          check_call(g, s, n, x, nullptr, out, out_buffer, kBuffer);
        }
      }
    }
  }
  finish(g);
}

// 4b. The arrays against absent pages: x, y and out each in a page of
// their own, between two absent ones, ending at the next or starting
// right after the previous.
constexpr std::size_t kPage = 4096;
constexpr std::size_t kPageDoubles = kPage / sizeof(double);
alignas(kPage) double fenced[7][kPageDoubles];  // absent, x, absent, y, absent, out, absent

void against_absent_pages() {
  Group g("every length 0-100 next to absent pages");
  for (const std::size_t page : {0, 2, 4, 6}) bochs::unmap_page(reinterpret_cast<std::uintptr_t>(fenced[page]));
  double* const xp = fenced[1];
  double* const yp = fenced[3];
  double* const op = fenced[5];
  for (const InputSet& s : sets) {
    for (std::size_t n = 0; n <= kMaxLength; ++n) {
      for (const bool at_end : {true, false}) {
        const std::size_t start = at_end ? kPageDoubles - n : 0;
        place(s, n, xp, xp + start, yp, yp + start, kPageDoubles);
        check_call(g, s, n, xp + start, yp + start, op + start, op, kPageDoubles);
        check_call(g, s, n, xp + start, nullptr, op + start, op, kPageDoubles);
      }
    }
  }
  finish(g);
}

// 5. One element unlike the others at every position p < n: a tiny
// non-zero head among zeros (only it raises inexact), a tiny head among
// ordinary ones (qx from x), an ordinary head among zeros.
void every_position() {
  Group g("one odd element at every position");
  constexpr double kTiny = 0x1p-30, kOrdinary = 0.5;
  const double tiny_result = 1.0, ordinary_result = scalar(kOrdinary, 0.0);
  const InputSet& wide = sets[0];
  struct Case {
    const char* name;
    bool zeros;  // the others: zeros, or the qx-from-x inputs
    double odd, odd_result;
  };
  const Case cases[] = {{"a tiny head among zeros", true, kTiny, tiny_result},
                        {"a tiny head among ordinary ones", false, kTiny, tiny_result},
                        {"an ordinary head among zeros", true, kOrdinary, ordinary_result}};
  for (const Case& c : cases) {
    for (const std::size_t first : {std::size_t{1}, std::size_t{64}}) {
      for (std::size_t n = first; n <= first + 2 * kLanes + 1; ++n) {
        for (std::size_t p = 0; p < n; ++p) {
          for (std::size_t k = 0; k < n; ++k) {
            x_buffer[k] = k == p ? c.odd : c.zeros ? 0.0 : xs[wide.first + k];
            y_buffer[k] = k == p || c.zeros ? 0.0 : ys[wide.first + k];
          }
          bochs::clear_ieee_flags();
          for (std::size_t k = 0; k < n; ++k) (void)scalar(x_buffer[k], y_buffer[k]);
          const std::uint64_t want = bochs::ieee_flags();
          const std::uint64_t f = batch_flags(n, x_buffer, y_buffer, out_buffer);
          g.about(c.name);
          g.check(f == want, "flags", n, p, f, want);
          for (std::size_t k = 0; k < n; ++k) {
            const double r = k == p ? c.odd_result : c.zeros ? 1.0 : wide.result[k];
            g.check(same(out_buffer[k], r), "result", n, k, bits(out_buffer[k]), bits(r), &x_buffer[k], &y_buffer[k]);
          }
        }
      }
    }
  }
  finish(g);
}

}  // namespace

extern "C" void (*__init_array_start[])();
extern "C" void (*__init_array_end[])();

extern "C" [[noreturn]] void harness_main() {
  bochs::install_exception_handlers();
  for (auto* f = __init_array_start; f != __init_array_end; ++f) (*f)();
  bochs::serial_init();
  print("harness: the AVX-512 batch build against the FMA build\n");
  if (!bochs::has_avx512_features()) {
    print("harness: FAILED\n");
    bochs::power_off();
  }
  bochs::enable_avx512_state();
  bochs::set_mxcsr(0x1F80);  // every exception masked, to nearest, no FTZ or DAZ
  Digests digests;
  const std::uint64_t all_flags = conformance_blocks(digests);
  print("bits digest ");
  print_hex(digests.bits);
  print(" over ");
  print_decimal(kInputs);
  print(" inputs\ndigest ");
  print_hex(digests.full);
  print(" over ");
  print_decimal(kInputs);
  print(" inputs\n");
  whole_arrays(all_flags);
  split_term_edges();
  for (InputSet& s : sets) prepare(s);
  lengths_and_alignments();
  against_absent_pages();
  every_position();
  print(total_failures == 0 ? "harness: passed\n" : "harness: FAILED\n");
  bochs::power_off();
}
