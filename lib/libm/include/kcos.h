/* SPDX-License-Identifier: MIT */
/* kcos: the double-precision cosine kernel for reduced arguments.

   __kernel_cos(x, y) returns cos(x + y) for a reduced argument split into a
   head x (|x| <= pi/4, the binary64 nearest pi/4 being 0x1.921fb54442d18p-1)
   and a tail y (|y| <= ulp(x)/2).  Within that contract the result is within
   one ulp of the exact cosine; it is not always correctly rounded.  The only
   side effect is on the calling thread's IEEE-754 exception flags.  Outside
   the contract the result is whatever the fixed sequence of operations gives;
   nothing is checked or reported.

   Plain C89 and later, and C++: comments in this form only. */
#ifndef KCOS_H
#define KCOS_H

/* The library's version, and the one place it is set: the build, the
   SONAME (libkcos.so.MAJOR), pkg-config and the packages take it from
   here.  The exported functions carry the version node KCOS_1.0. */
#define KCOS_VERSION_MAJOR 1
#define KCOS_VERSION_MINOR 0
#define KCOS_VERSION_PATCH 0

/* On ELF the library exports what is marked; the Windows DLL exports the
   names its module-definition file lists (kcos.def). */
#if !defined(__GNUC__) || defined(_WIN32)
#  define KCOS_API
#else
#  define KCOS_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#  include <cstddef>
extern "C" {
#else
#  include <stddef.h>
#endif

KCOS_API double __kernel_cos(double x, double y);

/* out[i] = __kernel_cos(x[i], y[i]) for i < n, bit for bit, for every input
   (NaNs give NaNs).  y may be NULL for all-zero tails.  Raises exactly the
   union of the flags the n scalar calls would raise.
   Aliasing: out may be x or y (the same array, element for element, for an
   in-place call); any other overlap of out with x or y is not allowed, as
   for memcpy: the builds read and write in different orders and would give
   different results (out = x + 1, for one). */
KCOS_API void __kernel_cos_array(size_t n, const double *x, const double *y, double *out);

#ifdef __cplusplus
}
#endif

#endif
