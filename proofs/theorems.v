(* SPDX-License-Identifier: MIT *)
(* The kernel's error, per piece and rounding mode: for every binary64
   head x of the piece (either sign) and every binary64 tail with
   |y| <= ulp(x)/2, the kernel (kernel_model.v) run in that mode is within
   B ulps of cos(x + y), B the literal in each statement.  proofs/run.sh
   prints these statements as the proved bounds. *)
From Coq Require Import Reals Lra.
From Flocq Require Import Core.
From Interval Require Import Tactic.
Require Import Gappa.Gappa_library Kcos.constants Kcos.kernel_model Kcos.error_parts.
Require Kcos.intervals_narrow_nearest Kcos.intervals_narrow_upward Kcos.intervals_narrow_downward Kcos.intervals_narrow_towardzero.
Require Kcos.intervals_wide_low_nearest Kcos.intervals_wide_low_upward Kcos.intervals_wide_low_downward Kcos.intervals_wide_low_towardzero.
Require Kcos.intervals_wide_high_nearest Kcos.intervals_wide_high_upward Kcos.intervals_wide_high_downward Kcos.intervals_wide_high_towardzero.
Require Kcos.intervals_fixed_nearest Kcos.intervals_fixed_upward Kcos.intervals_fixed_downward Kcos.intervals_fixed_towardzero.
Open Scope R_scope.

Theorem tiny_nearest : error_within ToNearest Tiny 0.2501.
Proof. bound_tiny. Qed.
Theorem tiny_upward : error_within Upward Tiny 0.2501.
Proof. bound_tiny. Qed.
Theorem tiny_downward : error_within Downward Tiny 0.2501.
Proof. bound_tiny. Qed.
Theorem tiny_towardzero : error_within TowardZero Tiny 0.2501.
Proof. bound_tiny. Qed.

Theorem narrow_nearest : error_within ToNearest Narrow 0.5644.
Proof. bound_from_intervals Kcos.intervals_narrow_nearest.intervals. Qed.
Theorem narrow_upward : error_within Upward Narrow 1.0011.
Proof. bound_from_intervals Kcos.intervals_narrow_upward.intervals. Qed.
Theorem narrow_downward : error_within Downward Narrow 1.0015.
Proof. bound_from_intervals Kcos.intervals_narrow_downward.intervals. Qed.
Theorem narrow_towardzero : error_within TowardZero Narrow 1.0015.
Proof. bound_from_intervals Kcos.intervals_narrow_towardzero.intervals. Qed.

Theorem wide_low_nearest : error_within ToNearest WideLow 0.5852.
Proof. bound_from_intervals Kcos.intervals_wide_low_nearest.intervals. Qed.
Theorem wide_low_upward : error_within Upward WideLow 1.0143.
Proof. bound_from_intervals Kcos.intervals_wide_low_upward.intervals. Qed.
Theorem wide_low_downward : error_within Downward WideLow 1.0119.
Proof. bound_from_intervals Kcos.intervals_wide_low_downward.intervals. Qed.
Theorem wide_low_towardzero : error_within TowardZero WideLow 1.0158.
Proof. bound_from_intervals Kcos.intervals_wide_low_towardzero.intervals. Qed.

Theorem wide_high_nearest : error_within ToNearest WideHigh 0.8662.
Proof. bound_from_intervals Kcos.intervals_wide_high_nearest.intervals. Qed.
Theorem wide_high_upward : error_within Upward WideHigh 1.0376.
Proof. bound_from_intervals Kcos.intervals_wide_high_upward.intervals. Qed.
Theorem wide_high_downward : error_within Downward WideHigh 1.0333.
Proof. bound_from_intervals Kcos.intervals_wide_high_downward.intervals. Qed.
Theorem wide_high_towardzero : error_within TowardZero WideHigh 1.0332.
Proof. bound_from_intervals Kcos.intervals_wide_high_towardzero.intervals. Qed.

Theorem fixed_nearest : error_within ToNearest Fixed 0.8041.
Proof. bound_from_intervals Kcos.intervals_fixed_nearest.intervals. Qed.
Theorem fixed_upward : error_within Upward Fixed 1.0927.
Proof. bound_from_intervals Kcos.intervals_fixed_upward.intervals. Qed.
Theorem fixed_downward : error_within Downward Fixed 1.0754.
Proof. bound_from_intervals Kcos.intervals_fixed_downward.intervals. Qed.
Theorem fixed_towardzero : error_within TowardZero Fixed 1.0750.
Proof. bound_from_intervals Kcos.intervals_fixed_towardzero.intervals. Qed.
