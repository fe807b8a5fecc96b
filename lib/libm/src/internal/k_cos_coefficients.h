// SPDX-License-Identifier: MIT
// Constants of the cosine kernel, defined by their binary64 bit patterns.
//
// cos x ~ 1 - x^2/2 + C1 x^4 + C2 x^6 + C3 x^8 + C4 x^10 + C5 x^12 + C6 x^14;
// evaluated exactly, the polynomial differs from cos x by less than 2^-59 on
// [0, pi/4].  Each constant has internal linkage in every file that uses it.
#ifndef KCOS_K_COS_COEFFICIENTS_H
#define KCOS_K_COS_COEFFICIENTS_H

#include "math_private.h"

namespace {

constexpr double one = kcos_bit_cast<double>(u_int64_t{0x3FF0000000000000});  // 0x1p+0 = 1.0
constexpr double C1 = kcos_bit_cast<double>(u_int64_t{0x3FA555555555554C});   // 0x1.555555555554cp-5  =  4.16666666666666019037e-02
constexpr double C2 = kcos_bit_cast<double>(u_int64_t{0xBF56C16C16C15177});   // -0x1.6c16c16c15177p-10 = -1.38888888888741095749e-03
constexpr double C3 = kcos_bit_cast<double>(u_int64_t{0x3EFA01A019CB1590});   // 0x1.a01a019cb159p-16  =  2.48015872894767294178e-05
constexpr double C4 = kcos_bit_cast<double>(u_int64_t{0xBE927E4F809C52AD});   // -0x1.27e4f809c52adp-22 = -2.75573143513906633035e-07
constexpr double C5 = kcos_bit_cast<double>(u_int64_t{0x3E21EE9EBDB4B1C4});   // 0x1.1ee9ebdb4b1c4p-29 =  2.08757232129817482790e-09
constexpr double C6 = kcos_bit_cast<double>(u_int64_t{0xBDA8FAE9BE8838D4});   // -0x1.8fae9be8838d4p-37 = -1.13596475577881948265e-11

}  // namespace

#endif
