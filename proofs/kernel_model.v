(* SPDX-License-Identifier: MIT *)
(* The kernel as a function of real numbers, and the statement proved of it.

   Every operation is rounded to binary64 in one mode m (Flocq's round with
   m = ZnearestE, Zceil, Zfloor or Ztrunc), in the kernel's order and
   grouping: five fused Horner steps and the fused z*r - x*y each round once,
   every other operation rounds on its own.  The branch and the split term
   are chosen from |x| as the kernel chooses them from its high word: for a
   binary64 x, ix < T holds exactly when |x| is below the number whose high
   word is T and whose low word is 0, and those numbers are in constants.v,
   written by emit_constants from the kernel's own thresholds. *)
From Coq Require Import Reals.
From Flocq Require Import Core.
Require Import Gappa.Gappa_library.
Require Import Kcos.constants.

Open Scope R_scope.

Notation fexp := (FLT_exp (-1074) 53).
Definition binary64 (v : R) : Prop := generic_format radix2 fexp v.
Definition rounded (m : R -> Z) (v : R) : R := round radix2 fexp m v.

(* 0.5 as the certificates spell it. *)
Definition half : R := float2R (Float2 1 (-1)).

(* The values the last two operations take: d = rnd(hz - s), then
   rnd(a - d).  With rnd the identity, they are the exact value. *)
Record stages := Stages { hz_minus_s : R; d_of : R; a_of : R }.

Definition evaluate (rnd : R -> R) (qx x y : R) : stages :=
  let z := rnd (x * x) in
  let p1 := rnd (z * C6 + C5) in
  let p2 := rnd (z * p1 + C4) in
  let p3 := rnd (z * p2 + C3) in
  let p4 := rnd (z * p3 + C2) in
  let p5 := rnd (z * p4 + C1) in
  let r := rnd (p5 * z) in
  let t := rnd (x * y) in
  let s := rnd (z * r - t) in
  let a := rnd (1 - qx) in
  let hz := rnd (rnd (half * z) - qx) in
  Stages (hz - s) (rnd (hz - s)) a.

(* a - d, the argument of the last rounding. *)
Definition before_last (rnd : R -> R) (qx x y : R) : R :=
  let st := evaluate rnd qx x y in a_of st - d_of st.

Definition exact_value (qx x y : R) : R := before_last (fun v => v) qx x y.

(* |x| with the low 32 bits of its significand cleared: the value of its
   high word (21 significant bits).  The kernel subtracts kQuarterStep from
   that word, which multiplies it by quarter. *)
Definition high_part (ax : R) : R := round radix2 (FLX_exp 21) Ztrunc ax.

(* qx: 0 in the narrow range (the wide formula with qx = 0), |x|/4 to 21
   bits (the high word minus 0x00200000), or 0.28125 from fixed_from on. *)
Definition split_term (ax : R) : R :=
  if Rlt_dec ax narrow_below then 0
  else if Rlt_dec ax fixed_from then high_part ax * quarter
  else fixed_split.

(* The four rounding modes, as Flocq rounds. *)
Inductive mode := ToNearest | Upward | Downward | TowardZero.

Definition rnd_of (md : mode) : R -> Z :=
  match md with
  | ToNearest => ZnearestE
  | Upward => Zceil
  | Downward => Zfloor
  | TowardZero => Ztrunc
  end.

Global Instance valid_rnd_of (md : mode) : Valid_rnd (rnd_of md).
Proof. destruct md; simpl; auto with typeclass_instances. Qed.

Definition kernel (md : mode) (x y : R) : R :=
  if Rlt_dec (Rabs x) tiny_below then 1
  else rounded (rnd_of md) (before_last (rounded (rnd_of md)) (split_term (Rabs x)) x y).

(* The kernel's polynomial, 1 - x^2/2 + C1 x^4 + ... + C6 x^14. *)
Definition polynomial (x : R) : R :=
  let z := x * x in
  1 - half * z + z * ((((((z * C6 + C5) * z + C4) * z + C3) * z + C2) * z + C1) * z).

Lemma exact_value_polynomial : forall qx x y, exact_value qx x y = polynomial x - x * y.
Proof. intros. unfold exact_value, before_last, evaluate, polynomial. simpl. ring. Qed.

(* The pieces of the proof: the kernel's three branches (tiny, narrow,
   wide), the wide one cut where qx changes its quantum (wide_high_from =
   0.5) and where it is the constant 0.28125. *)
Inductive piece := Tiny | Narrow | WideLow | WideHigh | Fixed.

Definition in_piece (p : piece) (ax : R) : Prop :=
  match p with
  | Tiny => ax < tiny_below
  | Narrow => tiny_below <= ax < narrow_below
  | WideLow => narrow_below <= ax < wide_high_from
  | WideHigh => wide_high_from <= ax < fixed_from
  | Fixed => fixed_from <= ax <= pi4
  end.

(* What each theorem states: for every binary64 head x of piece p and
   every binary64 tail |y| <= ulp(x)/2, the kernel run in mode md is within
   B ulps of cos(x + y). *)
Definition error_within (md : mode) (p : piece) (B : R) : Prop :=
  forall x y : R, binary64 x -> binary64 y -> in_piece p (Rabs x) ->
  Rabs y <= ulp radix2 fexp x / 2 ->
  Rabs (kernel md x y - cos (x + y)) <= B * ulp radix2 fexp (cos (x + y)).
