// SPDX-License-Identifier: MIT
// How an exported function is bound to the build its chooser picks for this
// CPU, one mechanism per object format:
//  - ELF: a GNU indirect function.  The dynamic loader (or, in a static
//    program, the start-up code) runs the chooser once and binds the symbol
//    to its answer: calls go straight to the chosen build.
//  - elsewhere (PE/COFF for Windows; Mach-O): the symbol is a small
//    function that calls through a pointer.  The pointer starts at a
//    first-call stub, which runs the chooser, stores its answer and calls
//    it; from then on each call costs one relaxed load and an indirect
//    call.  Threads racing on the first call all store the same answer.
// The chooser is the same function for both, written once per exported
// function, and reads the CPU through cpu_features.h.
#ifndef KCOS_DISPATCH_H
#define KCOS_DISPATCH_H

#include <atomic>

#if defined(__ELF__)
#  define KCOS_DISPATCH_IFUNC 1
#else
#  define KCOS_DISPATCH_IFUNC 0
#endif

// A chooser may run before relocations, constructors or any sanitizer
// runtime exist (ifunc resolvers do): nothing in it is instrumented.
#if defined(__clang__)
#  define KCOS_CHOOSER \
    __attribute__((no_sanitize("address", "undefined", "thread", "memory", "coverage")))
#else
#  define KCOS_CHOOSER __attribute__((no_sanitize("address", "undefined", "thread")))
#endif

// The pointer mechanism (defined on every target, so that its tests run
// everywhere).  Internal linkage: each file has its own, and the library's
// symbol table shows none of it.
namespace kcos_detail {
namespace {

template <auto Choose, class Fn>
struct ChosenOnFirstCall;

// The pointer behind one exported function R(A...), chosen by Choose().
template <auto Choose, class R, class... A>
struct ChosenOnFirstCall<Choose, R(A...)> {
  static R first_call(A... a) {
    R (*const chosen)(A...) = Choose();
    slot.store(chosen, std::memory_order_relaxed);
    return chosen(a...);
  }
  static inline std::atomic<R (*)(A...)> slot{&first_call};
};

}  // namespace
}  // namespace kcos_detail

// Defines the exported function NAME with parameter list PARAMS (in
// parentheses) and argument list ARGS, bound to what CHOOSER (a function
// returning a pointer to a function of the same type) picks.  Use inside
// extern "C".
#if KCOS_DISPATCH_IFUNC
#  define KCOS_DISPATCHED(ret, name, params, args, chooser) \
    ret name params __attribute__((ifunc(#chooser)));
#else
#  define KCOS_DISPATCHED(ret, name, params, args, chooser)                                 \
    ret name params {                                                                       \
      return ::kcos_detail::ChosenOnFirstCall<&chooser, ret params>::slot.load(             \
          std::memory_order_relaxed) args;                                                  \
    }
#endif

#endif
