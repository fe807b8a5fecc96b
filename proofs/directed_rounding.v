(* SPDX-License-Identifier: MIT *)
(* Error bounds of the directed roundings (upward, downward, toward zero),
   in the form Gappa's certificates use them.  Gappa's Coq library proves
   its absolute- and relative-error theorems for rounding to nearest only;
   a certificate for a directed mode names the missing ones, and certify.sh
   points those names at the theorems below: every theorem Gappa applies
   to a float rounding in these modes, M being up, dn or zr.

   Each theorem is stated for any precision p and least exponent d of a
   binary format (binary64 is p = 53, d = -1074), and takes a boolean
   helper that vm_compute evaluates on the certificate's intervals:
   - float_absolute_wide_M: if lower xi <= x <= upper xi then
     round_M(x) - x lies in zi, where zi must contain the error interval of
     mode M: [0, u] upward, [-u, 0] downward, toward zero either of them by
     the sign of x, or [-u, u] where x may take both signs;
     u = 2^max(E - p, d) with |x| <= 2^E;
   - float_absolute_inv_M: the same from lower xi <= round_M(x) <= upper xi,
     u taken on each side of 0 from the end of xi on that side;
   - float_relative_M: if |x| lies in xi, at least 2^(d + p - 1) (the
     normal range), then round_M(x) = x (1 + e) with |e| <= 2^(1 - p), and
     toward zero e <= 0; zi must contain that interval of e;
   - float_relative_inv_M: the same from |round_M(x)| in xi, above
     2^(d + p - 1);
   - rel_of_fix_float_M: if x is a multiple of 2^xn with xn >= d, then
     round_M(x) = x (1 + e) with |e| <= 2^(1 - p), and zi must contain
     [-2^(1 - p), 2^(1 - p)] ([-2^(1 - p), 0] toward zero). *)
From Coq Require Import Reals ZArith Psatz.
From Flocq Require Import Core Relative.
Require Import Gappa.Gappa_library.

Open Scope R_scope.

Section Directed.

Variable p : positive.
Variable d : Z.

Local Notation prec := (Zpos p).
Local Notation fexp := (FLT_exp d prec).

Lemma prec_pos : Prec_gt_0 prec.
Proof. reflexivity. Qed.
Local Existing Instance prec_pos.

(* An exponent E with |f| <= 2^E, read off the float's fields (d for 0,
   whose exponent field says nothing). *)
Definition float2_log2_up (f : float2) : Z :=
  if Z.eqb (Fnum f) 0 then d else (Fexp f + Z.log2_up (Z.abs (Fnum f)))%Z.

Lemma float2_le_bpow : forall f, Rabs (float2R f) <= bpow radix2 (float2_log2_up f).
Proof.
  intros [n e]. unfold float2R, float2_log2_up, F2R. simpl.
  destruct (Z.eqb_spec n 0) as [H0|_].
  { subst n. rewrite Rmult_0_l, Rabs_R0. apply bpow_ge_0. }
  rewrite Rabs_mult, (Rabs_pos_eq (bpow _ e)) by apply bpow_ge_0.
  rewrite bpow_plus, Rmult_comm.
  apply Rmult_le_compat_l. apply bpow_ge_0.
  rewrite <- abs_IZR.
  rewrite <- IZR_Zpower by apply Z.log2_up_nonneg.
  apply IZR_le.
  destruct (Z.lt_trichotomy (Z.abs n) 1) as [H|[H|H]].
  - assert (Z.abs n = 0)%Z by lia. rewrite H0. simpl. lia.
  - rewrite H. simpl. lia.
  - pose proof (Z.log2_up_spec (Z.abs n) H) as [_ H2]. exact H2.
Qed.

(* The bound u = 2^max(E - p, d) on any rounding's error for |x| <= 2^E. *)
Lemma error_below_bpow :
  forall rnd { Hr : Valid_rnd rnd } x E,
  Rabs x <= bpow radix2 E ->
  Rabs (round radix2 fexp rnd x - x) <= bpow radix2 (fexp E).
Proof.
  intros rnd Hr x E Hx.
  destruct (Req_dec x 0) as [Hx0|Hx0].
  { rewrite Hx0, round_0, Rminus_0_r, Rabs_R0 by exact Hr. apply bpow_ge_0. }
  destruct (Rle_lt_or_eq_dec _ _ Hx) as [Hlt|Heq].
  - apply Rle_trans with (1 := error_le_ulp radix2 fexp rnd x).
    rewrite ulp_neq_0 by exact Hx0. unfold cexp.
    apply bpow_le. pose proof (mag_le_bpow radix2 x E Hx0 Hlt).
    unfold FLT_exp. lia.
  - destruct (Z_le_gt_dec d E) as [HdE|HdE].
    + (* |x| = 2^E is a binary number: no error *)
      assert (Hf : generic_format radix2 fexp x).
      { assert (Hb : generic_format radix2 fexp (bpow radix2 E)).
        { apply generic_format_bpow. unfold FLT_exp. lia. }
        destruct (Rle_or_lt 0 x) as [Hpos|Hneg].
        - rewrite Rabs_pos_eq in Heq by exact Hpos. rewrite Heq. exact Hb.
        - rewrite Rabs_left in Heq by exact Hneg.
          replace x with (- bpow radix2 E) by lra. now apply generic_format_opp. }
      rewrite round_generic by assumption.
      rewrite Rminus_diag_eq, Rabs_R0 by reflexivity. apply bpow_ge_0.
    + (* below the normal range the spacing is 2^d either way *)
      apply Rle_trans with (1 := error_le_ulp radix2 fexp rnd x).
      rewrite ulp_neq_0 by exact Hx0. unfold cexp.
      assert (Hm : mag radix2 x = (E + 1)%Z :> Z).
      { apply mag_unique. rewrite Heq. split.
        - replace (E + 1 - 1)%Z with E by lia. apply Rle_refl.
        - apply bpow_lt. lia. }
      rewrite Hm. apply bpow_le. unfold FLT_exp. lia.
Qed.

Lemma bnd_le_bpow :
  forall x xi, BND x xi ->
  Rabs x <= bpow radix2 (Z.max (float2_log2_up (lower xi)) (float2_log2_up (upper xi))).
Proof.
  intros x xi [Hl Hu].
  pose proof (float2_le_bpow (lower xi)) as Bl.
  pose proof (float2_le_bpow (upper xi)) as Bu.
  assert (Ml : bpow radix2 (float2_log2_up (lower xi)) <=
               bpow radix2 (Z.max (float2_log2_up (lower xi)) (float2_log2_up (upper xi))))
    by (apply bpow_le; lia).
  assert (Mu : bpow radix2 (float2_log2_up (upper xi)) <=
               bpow radix2 (Z.max (float2_log2_up (lower xi)) (float2_log2_up (upper xi))))
    by (apply bpow_le; lia).
  apply Rabs_le. apply Rabs_le_inv in Bl. apply Rabs_le_inv in Bu. lra.
Qed.

Definition error_exponent (xi : FF) : Z :=
  FLT_exp d prec (Z.max (float2_log2_up (lower xi)) (float2_log2_up (upper xi))).

Definition zero2 := Float2 0 0.

Lemma zero2_correct : float2R zero2 = 0.
Proof. unfold float2R, zero2, F2R. simpl. ring. Qed.

Lemma float2_one : forall e, float2R (Float2 1 e) = bpow radix2 e.
Proof. intros. unfold float2R, F2R. simpl. ring. Qed.

Lemma float2_minus_one : forall e, float2R (Float2 (-1) e) = - bpow radix2 e.
Proof. intros. unfold float2R, F2R. simpl. ring. Qed.

Ltac fle H := apply Gappa_dyadic.Fle2_correct in H.

(* Just above a power of two, 2^E < x <= 2^E + 2^(fexp E), rounding toward
   zero lands on 2^E or above it: the error is still at most 2^(fexp E),
   the bound below 2^E.  Gappa uses this where an interval ends just past a
   power of two. *)
Lemma toward_zero_near_power :
  forall x E, 0 <= x -> (d <= E)%Z -> x <= bpow radix2 E + bpow radix2 (fexp E) ->
  - bpow radix2 (fexp E) <= round radix2 fexp Zfloor x - x <= 0.
Proof.
  intros x E Hx HE Hu.
  destruct (round_DN_pt radix2 fexp x) as [_ [Hle Hmax]].
  split; [|lra].
  destruct (Rle_or_lt x (bpow radix2 E)) as [Hb|Hb].
  - pose proof (error_below_bpow Zfloor x E ltac:(rewrite Rabs_pos_eq; lra)) as H.
    apply Rabs_le_inv in H. lra.
  - assert (Hf : generic_format radix2 fexp (bpow radix2 E)).
    { apply generic_format_bpow. unfold FLT_exp. lia. }
    specialize (Hmax _ Hf (Rlt_le _ _ Hb)). lra.
Qed.

(* floor(log2 f) for f > 0. *)
Definition float2_log2_down (f : float2) : Z := (Fexp f + Z.log2 (Fnum f))%Z.

Lemma float2_log2_down_le : forall f, (0 < Fnum f)%Z -> bpow radix2 (float2_log2_down f) <= float2R f.
Proof.
  intros [m e] Hm. unfold float2_log2_down, float2R, F2R. simpl in *.
  rewrite bpow_plus, (Rmult_comm (bpow radix2 e)).
  apply Rmult_le_compat_r; [apply bpow_ge_0|].
  rewrite <- IZR_Zpower by (apply Z.log2_nonneg).
  apply IZR_le. apply Z.log2_spec. exact Hm.
Qed.

(* An interval [0 <= lo, hi] with hi <= 2^E + 2^(fexp E), E = floor(log2 hi):
   the exponent of the error bound rounding toward zero, or None. *)
Definition near_power_exponent (lo hi : float2) : option Z :=
  if Gappa_dyadic.Fle2 zero2 lo && Z.ltb 0 (Fnum hi) then
    let E := float2_log2_down hi in
    if Z.leb d E && Gappa_dyadic.Fle2 (Gappa_dyadic.Fminus2 hi (Float2 1 E)) (Float2 1 (fexp E))
    then Some (fexp E) else None
  else None.

Lemma near_power_exponent_correct : forall x xi k,
  BND x xi -> near_power_exponent (lower xi) (upper xi) = Some k ->
  - bpow radix2 k <= round radix2 fexp Zfloor x - x <= 0.
Proof.
  intros x xi k [Hl Hh] H. unfold near_power_exponent in H.
  destruct (Gappa_dyadic.Fle2 zero2 (lower xi)) eqn:E0; [|discriminate].
  destruct (Z.ltb_spec 0 (Fnum (upper xi))) as [Hp|]; [|discriminate]. simpl in H.
  destruct (Z.leb_spec d (float2_log2_down (upper xi))) as [HE|]; [|discriminate]. simpl in H.
  destruct (Gappa_dyadic.Fle2 (Gappa_dyadic.Fminus2 (upper xi) (Float2 1 (float2_log2_down (upper xi))))
             (Float2 1 (fexp (float2_log2_down (upper xi))))) eqn:E1; [|discriminate]. injection H as <-.
  apply Gappa_dyadic.Fle2_correct in E0. apply Gappa_dyadic.Fle2_correct in E1.
  rewrite zero2_correct in E0. rewrite Gappa_dyadic.Fminus2_correct, !float2_one in E1.
  apply toward_zero_near_power; [lra|exact HE|lra].
Qed.

(* Upward: round(x) >= x. *)
Definition abs_up_helper (xi zi : FF) : bool :=
  Gappa_dyadic.Fle2 (lower zi) zero2 &&
  (Gappa_dyadic.Fle2 (Float2 1 (error_exponent xi)) (upper zi) ||
   match near_power_exponent (Gappa_dyadic.Fopp2 (upper xi)) (Gappa_dyadic.Fopp2 (lower xi)) with
   | Some k => Gappa_dyadic.Fle2 (Float2 1 k) (upper zi)
   | None => false
   end).

Theorem float_absolute_wide_up :
  forall x xi zi, BND x xi -> abs_up_helper xi zi = true ->
  BND (round radix2 (FLT_exp d prec) Zceil x - x) zi.
Proof.
  intros x xi zi Hx Hh. unfold abs_up_helper in Hh.
  apply andb_prop in Hh as [H1 H2]. fle H1. rewrite zero2_correct in H1.
  destruct (round_UP_pt radix2 fexp x) as [_ [Hge _]].
  apply orb_prop in H2 as [H2|H2].
  - fle H2. rewrite float2_one in H2.
    pose proof (error_below_bpow Zceil x _ (bnd_le_bpow x xi Hx)) as He.
    apply Rabs_le_inv in He. unfold error_exponent in H2.
    split; lra.
  - (* -x just above a power of two: rounding up is rounding -x down *)
    destruct (near_power_exponent _ _) as [k|] eqn:Hk; [|discriminate].
    fle H2. rewrite float2_one in H2.
    assert (Hx' : BND (- x) (makepairF (Gappa_dyadic.Fopp2 (upper xi)) (Gappa_dyadic.Fopp2 (lower xi)))).
    { destruct Hx as [Hl Hu]. unfold BND. simpl. rewrite !Gappa_dyadic.Fopp2_correct. lra. }
    pose proof (near_power_exponent_correct (- x) _ k Hx' Hk) as He.
    rewrite round_DN_opp in He. split; lra.
Qed.

(* Downward: round(x) <= x. *)
Definition abs_dn_helper (xi zi : FF) : bool :=
  (Gappa_dyadic.Fle2 (lower zi) (Float2 (-1) (error_exponent xi)) ||
   match near_power_exponent (lower xi) (upper xi) with
   | Some k => Gappa_dyadic.Fle2 (lower zi) (Float2 (-1) k)
   | None => false
   end) &&
  Gappa_dyadic.Fle2 zero2 (upper zi).

Theorem float_absolute_wide_dn :
  forall x xi zi, BND x xi -> abs_dn_helper xi zi = true ->
  BND (round radix2 (FLT_exp d prec) Zfloor x - x) zi.
Proof.
  intros x xi zi Hx Hh. unfold abs_dn_helper in Hh.
  apply andb_prop in Hh as [H1 H2]. fle H2. rewrite zero2_correct in H2.
  destruct (round_DN_pt radix2 fexp x) as [_ [Hle _]].
  apply orb_prop in H1 as [H1|H1].
  - fle H1. rewrite float2_minus_one in H1.
    pose proof (error_below_bpow Zfloor x _ (bnd_le_bpow x xi Hx)) as He.
    apply Rabs_le_inv in He. unfold error_exponent in H1.
    split; lra.
  - destruct (near_power_exponent _ _) as [k|] eqn:Hk; [|discriminate].
    fle H1. rewrite float2_minus_one in H1.
    pose proof (near_power_exponent_correct x xi k Hx Hk). split; lra.
Qed.

(* Toward zero: downward for x >= 0, upward for x <= 0, and where xi holds
   both signs [-u, u], or each side on its own. *)
Definition abs_zr_helper (xi zi : FF) : bool :=
  (Gappa_dyadic.Fle2 zero2 (lower xi) && abs_dn_helper xi zi) ||
  (Gappa_dyadic.Fle2 (upper xi) zero2 && abs_up_helper xi zi) ||
  (Gappa_dyadic.Fle2 (lower zi) (Float2 (-1) (error_exponent xi)) &&
   Gappa_dyadic.Fle2 (Float2 1 (error_exponent xi)) (upper zi)) ||
  (* [0, upper xi] rounds down and [lower xi, 0] up: an end just past a
     power of two gets the bound of the power below it *)
  (abs_dn_helper (makepairF zero2 (upper xi)) zi && abs_up_helper (makepairF (lower xi) zero2) zi).

Theorem float_absolute_wide_zr :
  forall x xi zi, BND x xi -> abs_zr_helper xi zi = true ->
  BND (round radix2 (FLT_exp d prec) Ztrunc x - x) zi.
Proof.
  intros x xi zi Hx Hh. unfold abs_zr_helper in Hh.
  apply orb_prop in Hh as [Hh|Hh]; [apply orb_prop in Hh as [Hh|Hh]; [apply orb_prop in Hh as [Hh|Hh]|]|].
  - apply andb_prop in Hh as [H0 Hd]. fle H0. rewrite zero2_correct in H0.
    rewrite round_ZR_DN by (destruct Hx; lra). exact (float_absolute_wide_dn x xi zi Hx Hd).
  - apply andb_prop in Hh as [H0 Hd]. fle H0. rewrite zero2_correct in H0.
    rewrite round_ZR_UP by (destruct Hx; lra). exact (float_absolute_wide_up x xi zi Hx Hd).
  - apply andb_prop in Hh as [H1 H2]. fle H1. fle H2.
    rewrite float2_minus_one in H1. rewrite float2_one in H2.
    pose proof (error_below_bpow Ztrunc x _ (bnd_le_bpow x xi Hx)) as He.
    apply Rabs_le_inv in He. unfold error_exponent in H1, H2. split; lra.
  - apply andb_prop in Hh as [Hd Hu]. destruct Hx as [Hl Hh].
    destruct (Rle_or_lt 0 x) as [H0|H0].
    + rewrite round_ZR_DN by exact H0. apply (float_absolute_wide_dn x (makepairF zero2 (upper xi)) zi); [|exact Hd].
      unfold BND. simpl. rewrite zero2_correct. lra.
    + rewrite round_ZR_UP by lra. apply (float_absolute_wide_up x (makepairF (lower xi) zero2) zi); [|exact Hu].
      unfold BND. simpl. rewrite zero2_correct. lra.
Qed.

(* Relative error in the normal range, |x| >= 2^(d + p - 1): below 2^(1 - p). *)
Lemma rel_error_normal :
  forall rnd { Hr : Valid_rnd rnd } x, bpow radix2 (d + prec - 1) <= Rabs x ->
  exists e, - bpow radix2 (1 - prec) <= e <= bpow radix2 (1 - prec) /\
            round radix2 fexp rnd x = x * (1 + e).
Proof.
  intros rnd Hr x Hn.
  assert (Hb : bpow radix2 (1 - prec) = bpow radix2 (- prec + 1)) by (f_equal; lia).
  assert (Hax : 0 < Rabs x) by (apply Rlt_le_trans with (2 := Hn); apply bpow_gt_0).
  assert (Hx0 : x <> 0) by (intros H0; rewrite H0, Rabs_R0 in Hax; lra).
  exists ((round radix2 fexp rnd x - x) / x). split; [|field; exact Hx0].
  pose proof (relative_error_FLT radix2 d prec prec_pos rnd x Hn) as R.
  rewrite <- Hb in R.
  assert (Rabs ((round radix2 fexp rnd x - x) / x) < bpow radix2 (1 - prec)).
  { unfold Rdiv. rewrite Rabs_mult, Rabs_inv.
    apply Rmult_lt_reg_r with (Rabs x). exact Hax.
    rewrite Rmult_assoc, Rinv_l by lra. lra. }
  apply Rabs_lt_inv in H. lra.
Qed.

(* Relative error of rounding a multiple of 2^xn, xn >= d: below 2^(1 - p)
   in the normal range, and none below it, where such x is a binary number. *)
Lemma rel_error_of_fix :
  forall rnd { Hr : Valid_rnd rnd } x xn, FIX x xn -> (d <= xn)%Z ->
  exists e, - bpow radix2 (1 - prec) <= e <= bpow radix2 (1 - prec) /\
            round radix2 fexp rnd x = x * (1 + e) /\ (x = 0 -> e = 0).
Proof.
  intros rnd Hr x xn [f [Hf He]] H0.
  assert (Hb0 : 0 <= bpow radix2 (1 - prec)) by apply bpow_ge_0.
  destruct (Req_dec x 0) as [Hx0|Hx0].
  { exists 0. split; [lra|]. split; [|easy]. rewrite Hx0, round_0 by exact Hr. ring. }
  destruct (Rle_or_lt (bpow radix2 (d + prec - 1)) (Rabs x)) as [Hn|Hs].
  - destruct (rel_error_normal rnd x Hn) as [e [Be Ee]].
    exists e. split; [exact Be|]. split; [exact Ee|easy].
  - (* below the normal range, x = f with |Fnum f| < 2^p: representable *)
    exists 0. split; [lra|]. split; [|easy].
    rewrite Rplus_0_r, Rmult_1_r. apply round_generic. exact Hr.
    apply generic_format_FLT.
    exists (Defs.Float radix2 (Fnum f) (Fexp f)).
    + rewrite <- Hf. reflexivity.
    + simpl. apply lt_IZR. change (Z.pow_pos 2 p) with (Zpower radix2 prec).
      rewrite IZR_Zpower by lia. rewrite abs_IZR.
      apply Rmult_lt_reg_r with (bpow radix2 (Fexp f)). apply bpow_gt_0.
      rewrite <- bpow_plus.
      assert (Rabs x = Rabs (IZR (Fnum f)) * bpow radix2 (Fexp f)).
      { rewrite <- Hf. unfold float2R, F2R. simpl.
        rewrite Rabs_mult, (Rabs_pos_eq (bpow _ _)) by apply bpow_ge_0. reflexivity. }
      rewrite <- H.
      apply Rlt_le_trans with (1 := Hs). apply bpow_le. lia.
    + simpl. lia.
Qed.

(* Upward and downward: the error takes either sign, with that of x. *)
Definition rel_helper (xn : Z) (zi : FF) : bool :=
  Z.leb d xn &&
  Gappa_dyadic.Fle2 (lower zi) (Float2 (-1) (1 - prec)) &&
  Gappa_dyadic.Fle2 (Float2 1 (1 - prec)) (upper zi).

Lemma rel_of_fix_any :
  forall rnd { Hr : Valid_rnd rnd } x xn zi, FIX x xn -> rel_helper xn zi = true ->
  REL (round radix2 fexp rnd x) x zi.
Proof.
  intros rnd Hr x xn zi Hx Hh. unfold rel_helper in Hh.
  apply andb_prop in Hh as [Hh H2]. apply andb_prop in Hh as [H0 H1].
  apply Z.leb_le in H0. fle H1. fle H2. rewrite float2_minus_one in H1. rewrite float2_one in H2.
  destruct (rel_error_of_fix rnd x xn Hx H0) as [e [Be [Ee _]]].
  exists e. split; [lra | exact Ee].
Qed.

Theorem rel_of_fix_float_up :
  forall x xn zi, FIX x xn -> rel_helper xn zi = true ->
  REL (round radix2 (FLT_exp d prec) Zceil x) x zi.
Proof. intros x xn zi H1 H2. exact (rel_of_fix_any Zceil x xn zi H1 H2). Qed.

Theorem rel_of_fix_float_dn :
  forall x xn zi, FIX x xn -> rel_helper xn zi = true ->
  REL (round radix2 (FLT_exp d prec) Zfloor x) x zi.
Proof. intros x xn zi H1 H2. exact (rel_of_fix_any Zfloor x xn zi H1 H2). Qed.

(* Toward zero: |round(x)| <= |x|, so the relative error is never positive. *)
Definition rel_zr_helper (xn : Z) (zi : FF) : bool :=
  Z.leb d xn &&
  Gappa_dyadic.Fle2 (lower zi) (Float2 (-1) (1 - prec)) &&
  Gappa_dyadic.Fle2 zero2 (upper zi).

(* Toward zero, x <> 0: round(x) = x (1 + e) gives e <= 0. *)
Lemma rel_zr_nonpos : forall x e, x <> 0 -> round radix2 fexp Ztrunc x = x * (1 + e) -> e <= 0.
Proof.
  intros x e Hx0 Ee.
  destruct (Rle_or_lt 0 x) as [Hpos|Hneg].
  - (* x > 0: round(x) <= x *)
    rewrite round_ZR_DN in Ee by exact Hpos.
    destruct (round_DN_pt radix2 fexp x) as [_ [Hle _]].
    assert (x * e <= 0) by lra.
    destruct (Rle_or_lt e 0) as [He|He]. lra.
    assert (0 < x * e) by (apply Rmult_lt_0_compat; lra). lra.
  - (* x < 0: round(x) >= x *)
    rewrite round_ZR_UP in Ee by lra.
    destruct (round_UP_pt radix2 fexp x) as [_ [Hge _]].
    assert (0 <= x * e) by lra.
    destruct (Rle_or_lt e 0) as [He|He]. lra.
    assert (0 < (- x) * e) by (apply Rmult_lt_0_compat; lra). lra.
Qed.

Theorem rel_of_fix_float_zr :
  forall x xn zi, FIX x xn -> rel_zr_helper xn zi = true ->
  REL (round radix2 (FLT_exp d prec) Ztrunc x) x zi.
Proof.
  intros x xn zi Hx Hh. unfold rel_zr_helper in Hh.
  apply andb_prop in Hh as [Hh H2]. apply andb_prop in Hh as [H0 H1].
  apply Z.leb_le in H0. fle H1. fle H2. rewrite float2_minus_one in H1. rewrite zero2_correct in H2.
  destruct (rel_error_of_fix Ztrunc x xn Hx H0) as [e [Be [Ee Z0]]].
  exists e. split; [|exact Ee]. split; [lra|].
  destruct (Req_dec x 0) as [Hx0|Hx0]. { rewrite (Z0 Hx0). exact H2. }
  pose proof (rel_zr_nonpos x e Hx0 Ee). lra.
Qed.

(* ---- From a bound on the rounded value ---- *)

(* Gappa also bounds a rounding from an interval [l, h] that holds round(x)
   rather than x.  A rounding never crosses a binary number 2^E, E >= d:
   round(x) < 2^E gives x < 2^E, and -2^E < round(x) gives -2^E < x. *)
Lemma format_bpow : forall E, (d <= E)%Z -> generic_format radix2 fexp (bpow radix2 E).
Proof. intros E HE. apply generic_format_bpow. unfold FLT_exp. lia. Qed.

Lemma below_of_round_below : forall rnd { Hr : Valid_rnd rnd } x E, (d <= E)%Z ->
  round radix2 fexp rnd x < bpow radix2 E -> x < bpow radix2 E.
Proof.
  intros rnd Hr x E HE H. destruct (Rlt_or_le x (bpow radix2 E)) as [Hx|Hx]; [exact Hx|].
  pose proof (round_ge_generic radix2 fexp rnd _ _ (format_bpow E HE) Hx). lra.
Qed.

Lemma above_of_round_above : forall rnd { Hr : Valid_rnd rnd } x E, (d <= E)%Z ->
  - bpow radix2 E < round radix2 fexp rnd x -> - bpow radix2 E < x.
Proof.
  intros rnd Hr x E HE H. destruct (Rlt_or_le (- bpow radix2 E) x) as [Hx|Hx]; [exact Hx|].
  pose proof (round_le_generic radix2 fexp rnd _ _ (generic_format_opp _ _ _ (format_bpow E HE)) Hx). lra.
Qed.

(* An exponent S >= d with |f| < 2^S: floor(log2 |f|) + 1, or d. *)
Definition float2_above (f : float2) : Z :=
  if Z.eqb (Fnum f) 0 then d else Z.max (float2_log2_down (Float2 (Z.abs (Fnum f)) (Fexp f)) + 1) d.

Lemma float2_above_correct : forall f, (d <= float2_above f)%Z /\ Rabs (float2R f) < bpow radix2 (float2_above f).
Proof.
  intros [m e]. unfold float2_above, float2_log2_down. cbn [Fnum Fexp].
  destruct (Z.eqb_spec m 0) as [H0|H0].
  - subst m. split; [lia|]. unfold float2R, F2R. simpl. rewrite Rmult_0_l, Rabs_R0. apply bpow_gt_0.
  - split; [lia|]. unfold float2R, F2R. cbn [Defs.Fnum Defs.Fexp].
    rewrite Rabs_mult, (Rabs_pos_eq (bpow _ e)) by apply bpow_ge_0. rewrite <- abs_IZR.
    apply Rlt_le_trans with (bpow radix2 (e + Z.log2 (Z.abs m) + 1)); [|apply bpow_le; lia].
    replace (e + Z.log2 (Z.abs m) + 1)%Z with ((Z.log2 (Z.abs m) + 1) + e)%Z by lia.
    rewrite bpow_plus. apply Rmult_lt_compat_r; [apply bpow_gt_0|].
    rewrite <- IZR_Zpower by (pose proof (Z.log2_nonneg (Z.abs m)); lia).
    apply IZR_lt. destruct (Z.log2_spec (Z.abs m) ltac:(lia)) as [_ Hs].
    rewrite <- Z.add_1_r in Hs. exact Hs.
Qed.

(* The sign of a float2 is the sign of its mantissa. *)
Lemma float2_pos : forall f, (0 < Fnum f)%Z -> 0 < float2R f.
Proof.
  intros [m e] H. unfold float2R, F2R. simpl in *. apply Rmult_lt_0_compat; [apply IZR_lt; exact H|apply bpow_gt_0].
Qed.

Lemma float2_nonpos : forall f, (Fnum f <= 0)%Z -> float2R f <= 0.
Proof.
  intros [m e] H. unfold float2R, F2R. simpl in *. apply IZR_le in H. pose proof (bpow_gt_0 radix2 e). nra.
Qed.

Lemma float2_neg : forall f, (Fnum f < 0)%Z -> float2R f < 0.
Proof.
  intros [m e] H. unfold float2R, F2R. simpl in *. apply IZR_lt in H. pose proof (bpow_gt_0 radix2 e). nra.
Qed.

Lemma float2_nonneg : forall f, (0 <= Fnum f)%Z -> 0 <= float2R f.
Proof.
  intros [m e] H. unfold float2R, F2R. simpl in *. apply IZR_le in H. pose proof (bpow_gt_0 radix2 e). nra.
Qed.

(* -2^S < x < 2^S: the error of any rounding is at most 2^(fexp S). *)
Lemma error_below_open : forall rnd { Hr : Valid_rnd rnd } x S,
  - bpow radix2 S < x < bpow radix2 S -> Rabs (round radix2 fexp rnd x - x) <= bpow radix2 (fexp S).
Proof. intros rnd Hr x S Hx. apply error_below_bpow. exact Hr. apply Rabs_le. lra. Qed.

(* The side x > 0 and the side x < 0 of round(x) in [l, h], each bounded
   by 2^S with S = float2_above of the end on its side. *)
Lemma positive_side : forall rnd { Hr : Valid_rnd rnd } x xi, BND (round radix2 fexp rnd x) xi ->
  0 < x -> 0 <= round radix2 fexp rnd x ->
  (0 <= Fnum (upper xi))%Z /\ Rabs (round radix2 fexp rnd x - x) <= bpow radix2 (fexp (float2_above (upper xi))).
Proof.
  intros rnd Hr x xi [Hl Hh] Hx Hr0.
  destruct (Z.le_gt_cases 0 (Fnum (upper xi))) as [Hs|Hs];
    [|pose proof (float2_neg (upper xi) Hs); lra].
  split; [exact Hs|]. destruct (float2_above_correct (upper xi)) as [HS B]. apply Rabs_lt_inv in B.
  pose proof (below_of_round_below rnd x _ HS ltac:(lra)).
  apply error_below_open; [exact Hr|]. pose proof (bpow_gt_0 radix2 (float2_above (upper xi))). lra.
Qed.

Lemma negative_side : forall rnd { Hr : Valid_rnd rnd } x xi, BND (round radix2 fexp rnd x) xi ->
  x < 0 -> round radix2 fexp rnd x <= 0 ->
  (Fnum (lower xi) <= 0)%Z /\ Rabs (round radix2 fexp rnd x - x) <= bpow radix2 (fexp (float2_above (lower xi))).
Proof.
  intros rnd Hr x xi [Hl Hh] Hx Hr0.
  destruct (Z.le_gt_cases (Fnum (lower xi)) 0) as [Hs|Hs];
    [|pose proof (float2_pos (lower xi) Hs); lra].
  split; [exact Hs|]. destruct (float2_above_correct (lower xi)) as [HS B]. apply Rabs_lt_inv in B.
  pose proof (above_of_round_above rnd x _ HS ltac:(lra)).
  apply error_below_open; [exact Hr|]. pose proof (bpow_gt_0 radix2 (float2_above (lower xi))). lra.
Qed.

(* A rounding keeps the sign: x >= 0 gives round(x) >= 0, x <= 0 gives round(x) <= 0. *)
Lemma round_nonneg : forall rnd { Hr : Valid_rnd rnd } x, 0 <= x -> 0 <= round radix2 fexp rnd x.
Proof. intros rnd Hr x Hx. rewrite <- (round_0 radix2 fexp rnd). apply round_le; auto with typeclass_instances. Qed.

Lemma round_nonpos : forall rnd { Hr : Valid_rnd rnd } x, x <= 0 -> round radix2 fexp rnd x <= 0.
Proof. intros rnd Hr x Hx. rewrite <- (round_0 radix2 fexp rnd). apply round_le; auto with typeclass_instances. Qed.

(* Upward, round(x) in [l, h]: the error is in [0, u].  For x > 0,
   x <= round(x) <= h <= 2^E with E = float2_log2_up h; for x < 0,
   -2^S < l <= round(x), S = float2_above l. *)
Definition abs_inv_up_helper (xi zi : FF) : bool :=
  Gappa_dyadic.Fle2 (lower zi) zero2 && Gappa_dyadic.Fle2 zero2 (upper zi) &&
  (Z.leb (Fnum (upper xi)) 0 || Gappa_dyadic.Fle2 (Float2 1 (fexp (float2_log2_up (upper xi)))) (upper zi)) &&
  (Z.ltb 0 (Fnum (lower xi)) || Gappa_dyadic.Fle2 (Float2 1 (fexp (float2_above (lower xi)))) (upper zi)).

Theorem float_absolute_inv_up :
  forall x xi zi, BND (round radix2 (FLT_exp d prec) Zceil x) xi -> abs_inv_up_helper xi zi = true ->
  BND (round radix2 (FLT_exp d prec) Zceil x - x) zi.
Proof.
  intros x xi zi Hb H. unfold abs_inv_up_helper in H.
  apply andb_prop in H as [H Hn]. apply andb_prop in H as [H Hp]. apply andb_prop in H as [H0 Hz].
  fle H0. fle Hz. rewrite zero2_correct in H0, Hz.
  destruct (round_UP_pt radix2 fexp x) as [_ [Hge _]].
  split; [lra|].
  destruct (Rlt_or_le 0 x) as [Hx|Hx]; [|destruct (Req_dec x 0) as [H0x|H0x]].
  - (* x > 0: x <= round(x) <= h *)
    destruct Hb as [Hl Hh]. apply orb_prop in Hp as [Hp|Hp].
    + apply Z.leb_le in Hp. pose proof (float2_nonpos _ Hp). lra.
    + fle Hp. rewrite float2_one in Hp. pose proof (float2_le_bpow (upper xi)) as B. apply Rabs_le_inv in B.
      pose proof (error_below_bpow Zceil x (float2_log2_up (upper xi)) ltac:(rewrite Rabs_pos_eq; lra)) as E.
      apply Rabs_le_inv in E. lra.
  - rewrite H0x, round_0 by auto with typeclass_instances. lra.
  - (* x < 0 *)
    destruct (negative_side Zceil x xi Hb ltac:(lra) (round_nonpos Zceil x Hx)) as [Hs E].
    apply orb_prop in Hn as [Hn|Hn]; [apply Z.ltb_lt in Hn; lia|].
    fle Hn. rewrite float2_one in Hn. apply Rabs_le_inv in E. lra.
Qed.

(* Downward: the mirror image, the error in [-u, 0]. *)
Definition abs_inv_dn_helper (xi zi : FF) : bool :=
  Gappa_dyadic.Fle2 (lower zi) zero2 && Gappa_dyadic.Fle2 zero2 (upper zi) &&
  (Z.leb 0 (Fnum (lower xi)) || Gappa_dyadic.Fle2 (lower zi) (Float2 (-1) (fexp (float2_log2_up (lower xi))))) &&
  (Z.ltb (Fnum (upper xi)) 0 || Gappa_dyadic.Fle2 (lower zi) (Float2 (-1) (fexp (float2_above (upper xi))))).

Theorem float_absolute_inv_dn :
  forall x xi zi, BND (round radix2 (FLT_exp d prec) Zfloor x) xi -> abs_inv_dn_helper xi zi = true ->
  BND (round radix2 (FLT_exp d prec) Zfloor x - x) zi.
Proof.
  intros x xi zi Hb H. unfold abs_inv_dn_helper in H.
  apply andb_prop in H as [H Hp]. apply andb_prop in H as [H Hn]. apply andb_prop in H as [H0 Hz].
  fle H0. fle Hz. rewrite zero2_correct in H0, Hz.
  destruct (round_DN_pt radix2 fexp x) as [_ [Hle _]].
  split; [|lra].
  destruct (Rlt_or_le x 0) as [Hx|Hx]; [|destruct (Req_dec x 0) as [H0x|H0x]].
  - (* x < 0: l <= round(x) <= x *)
    destruct Hb as [Hl Hh]. apply orb_prop in Hn as [Hn|Hn].
    + apply Z.leb_le in Hn. pose proof (float2_nonneg _ Hn). lra.
    + fle Hn. rewrite float2_minus_one in Hn. pose proof (float2_le_bpow (lower xi)) as B. apply Rabs_le_inv in B.
      pose proof (error_below_bpow Zfloor x (float2_log2_up (lower xi)) ltac:(rewrite Rabs_left; lra)) as E.
      apply Rabs_le_inv in E. lra.
  - rewrite H0x, round_0 by auto with typeclass_instances. lra.
  - (* x > 0 *)
    destruct (positive_side Zfloor x xi Hb ltac:(lra) (round_nonneg Zfloor x Hx)) as [Hs E].
    apply orb_prop in Hp as [Hp|Hp]; [apply Z.ltb_lt in Hp; lia|].
    fle Hp. rewrite float2_minus_one in Hp. apply Rabs_le_inv in E. lra.
Qed.

(* Toward zero: round(x) - x is in [-u, 0] for x > 0 and in [0, u] for x < 0. *)
Definition abs_inv_zr_helper (xi zi : FF) : bool :=
  Gappa_dyadic.Fle2 (lower zi) zero2 && Gappa_dyadic.Fle2 zero2 (upper zi) &&
  (Z.ltb (Fnum (upper xi)) 0 || Gappa_dyadic.Fle2 (lower zi) (Float2 (-1) (fexp (float2_above (upper xi))))) &&
  (Z.ltb 0 (Fnum (lower xi)) || Gappa_dyadic.Fle2 (Float2 1 (fexp (float2_above (lower xi)))) (upper zi)).

Theorem float_absolute_inv_zr :
  forall x xi zi, BND (round radix2 (FLT_exp d prec) Ztrunc x) xi -> abs_inv_zr_helper xi zi = true ->
  BND (round radix2 (FLT_exp d prec) Ztrunc x - x) zi.
Proof.
  intros x xi zi Hb H. unfold abs_inv_zr_helper in H.
  apply andb_prop in H as [H Hn]. apply andb_prop in H as [H Hp]. apply andb_prop in H as [H0 Hz].
  fle H0. fle Hz. rewrite zero2_correct in H0, Hz.
  destruct (Rlt_or_le 0 x) as [Hx|Hx]; [|destruct (Req_dec x 0) as [H0x|H0x]].
  - (* x > 0: round(x) rounds down *)
    destruct (positive_side Ztrunc x xi Hb Hx (round_nonneg Ztrunc x ltac:(lra))) as [Hs E].
    apply orb_prop in Hp as [Hp|Hp]; [apply Z.ltb_lt in Hp; lia|].
    fle Hp. rewrite float2_minus_one in Hp. apply Rabs_le_inv in E.
    pose proof (round_DN_pt radix2 fexp x) as [_ [Hle _]]. rewrite <- round_ZR_DN in Hle by lra.
    split; lra.
  - rewrite H0x, round_0 by auto with typeclass_instances. split; lra.
  - (* x < 0: round(x) rounds up *)
    destruct (negative_side Ztrunc x xi Hb ltac:(lra) (round_nonpos Ztrunc x Hx)) as [Hs E].
    apply orb_prop in Hn as [Hn|Hn]; [apply Z.ltb_lt in Hn; lia|].
    fle Hn. rewrite float2_one in Hn. apply Rabs_le_inv in E.
    pose proof (round_UP_pt radix2 fexp x) as [_ [Hge _]]. rewrite <- round_ZR_UP in Hge by lra.
    split; lra.
Qed.

(* ---- Relative errors from a bound on |x| or on |round(x)| ---- *)

(* |x| >= 2^(d + p - 1) (the normal range): |e| < 2^(1 - p); toward zero
   e <= 0 besides.  Upward and downward, e takes the sign of x, which a
   bound on |x| leaves open. *)
Definition rel_normal_helper (xi zi : FF) : bool :=
  Gappa_dyadic.Fle2 (Float2 1 (d + prec - 1)) (lower xi) &&
  Gappa_dyadic.Fle2 (lower zi) (Float2 (-1) (1 - prec)) &&
  Gappa_dyadic.Fle2 (Float2 1 (1 - prec)) (upper zi).

Definition rel_normal_zr_helper (xi zi : FF) : bool :=
  Gappa_dyadic.Fle2 (Float2 1 (d + prec - 1)) (lower xi) &&
  Gappa_dyadic.Fle2 (lower zi) (Float2 (-1) (1 - prec)) &&
  Gappa_dyadic.Fle2 zero2 (upper zi).

Lemma rel_normal_any : forall rnd { Hr : Valid_rnd rnd } x zi,
  bpow radix2 (d + prec - 1) <= Rabs x ->
  float2R (lower zi) <= - bpow radix2 (1 - prec) -> bpow radix2 (1 - prec) <= float2R (upper zi) ->
  REL (round radix2 fexp rnd x) x zi.
Proof.
  intros rnd Hr x zi Hx H1 H2. destruct (rel_error_normal rnd x Hx) as [e [Be Ee]].
  exists e. split; [lra|exact Ee].
Qed.

Lemma rel_normal_zr : forall x zi,
  bpow radix2 (d + prec - 1) <= Rabs x ->
  float2R (lower zi) <= - bpow radix2 (1 - prec) -> 0 <= float2R (upper zi) ->
  REL (round radix2 fexp Ztrunc x) x zi.
Proof.
  intros x zi Hx H1 H2. destruct (rel_error_normal Ztrunc x Hx) as [e [Be Ee]].
  assert (Hx0 : x <> 0).
  { intros H0. rewrite H0, Rabs_R0 in Hx. pose proof (bpow_gt_0 radix2 (d + prec - 1)). lra. }
  pose proof (rel_zr_nonpos x e Hx0 Ee). exists e. split; [lra|exact Ee].
Qed.

Ltac rel_helper_parts H :=
  apply andb_prop in H as [H H2]; apply andb_prop in H as [H0 H1];
  fle H0; fle H1; fle H2; rewrite float2_minus_one in H1;
  try rewrite float2_one in H0; try rewrite float2_one in H2; try rewrite zero2_correct in H2.

Theorem float_relative_up :
  forall x xi zi, ABS x xi -> rel_normal_helper xi zi = true ->
  REL (round radix2 (FLT_exp d prec) Zceil x) x zi.
Proof.
  intros x xi zi [_ [Hx _]] H. unfold rel_normal_helper in H. rel_helper_parts H.
  apply rel_normal_any; [auto with typeclass_instances|lra|exact H1|exact H2].
Qed.

Theorem float_relative_dn :
  forall x xi zi, ABS x xi -> rel_normal_helper xi zi = true ->
  REL (round radix2 (FLT_exp d prec) Zfloor x) x zi.
Proof.
  intros x xi zi [_ [Hx _]] H. unfold rel_normal_helper in H. rel_helper_parts H.
  apply rel_normal_any; [auto with typeclass_instances|lra|exact H1|exact H2].
Qed.

Theorem float_relative_zr :
  forall x xi zi, ABS x xi -> rel_normal_zr_helper xi zi = true ->
  REL (round radix2 (FLT_exp d prec) Ztrunc x) x zi.
Proof.
  intros x xi zi [_ [Hx _]] H. unfold rel_normal_zr_helper in H. rel_helper_parts H.
  apply rel_normal_zr; lra.
Qed.

(* From |round(x)| > 2^(d + p - 1): then |x| >= 2^(d + p - 1), since a
   rounding never crosses that binary number. *)
Lemma normal_of_round_normal : forall rnd { Hr : Valid_rnd rnd } x,
  bpow radix2 (d + prec - 1) < Rabs (round radix2 fexp rnd x) -> bpow radix2 (d + prec - 1) <= Rabs x.
Proof.
  intros rnd Hr x H. destruct (Rle_or_lt (bpow radix2 (d + prec - 1)) (Rabs x)) as [Hx|Hx]; [exact Hx|].
  exfalso. apply Rabs_lt_inv in Hx. assert (HE : (d <= d + prec - 1)%Z) by lia.
  pose proof (round_le_generic radix2 fexp rnd x _ (format_bpow _ HE) ltac:(lra)).
  pose proof (round_ge_generic radix2 fexp rnd _ x (generic_format_opp _ _ _ (format_bpow _ HE)) ltac:(lra)).
  revert H. unfold Rabs. destruct (Rcase_abs _); lra.
Qed.

Definition rel_inv_helper (xi zi : FF) : bool :=
  Gappa_dyadic.Flt2 (Float2 1 (d + prec - 1)) (lower xi) &&
  Gappa_dyadic.Fle2 (lower zi) (Float2 (-1) (1 - prec)) &&
  Gappa_dyadic.Fle2 (Float2 1 (1 - prec)) (upper zi).

Definition rel_inv_zr_helper (xi zi : FF) : bool :=
  Gappa_dyadic.Flt2 (Float2 1 (d + prec - 1)) (lower xi) &&
  Gappa_dyadic.Fle2 (lower zi) (Float2 (-1) (1 - prec)) &&
  Gappa_dyadic.Fle2 zero2 (upper zi).

Ltac rel_inv_helper_parts H :=
  apply andb_prop in H as [H H2]; apply andb_prop in H as [H0 H1];
  apply Gappa_dyadic.Flt2_correct in H0; fle H1; fle H2; rewrite float2_minus_one in H1;
  rewrite float2_one in H0; try rewrite float2_one in H2; try rewrite zero2_correct in H2.

Theorem float_relative_inv_up :
  forall x xi zi, ABS (round radix2 (FLT_exp d prec) Zceil x) xi -> rel_inv_helper xi zi = true ->
  REL (round radix2 (FLT_exp d prec) Zceil x) x zi.
Proof.
  intros x xi zi [_ [Hx _]] H. unfold rel_inv_helper in H. rel_inv_helper_parts H.
  apply rel_normal_any; [auto with typeclass_instances| |exact H1|exact H2].
  apply (normal_of_round_normal Zceil). lra.
Qed.

Theorem float_relative_inv_dn :
  forall x xi zi, ABS (round radix2 (FLT_exp d prec) Zfloor x) xi -> rel_inv_helper xi zi = true ->
  REL (round radix2 (FLT_exp d prec) Zfloor x) x zi.
Proof.
  intros x xi zi [_ [Hx _]] H. unfold rel_inv_helper in H. rel_inv_helper_parts H.
  apply rel_normal_any; [auto with typeclass_instances| |exact H1|exact H2].
  apply (normal_of_round_normal Zfloor). lra.
Qed.

Theorem float_relative_inv_zr :
  forall x xi zi, ABS (round radix2 (FLT_exp d prec) Ztrunc x) xi -> rel_inv_zr_helper xi zi = true ->
  REL (round radix2 (FLT_exp d prec) Ztrunc x) x zi.
Proof.
  intros x xi zi [_ [Hx _]] H. unfold rel_inv_zr_helper in H. rel_inv_helper_parts H.
  apply rel_normal_zr; [|exact H1|exact H2].
  apply (normal_of_round_normal Ztrunc). lra.
Qed.

(* A value x on a 2^k grid, with k at most the exponent of x's last place,
   is moved by any rounding by at most ulp(x) - 2^k: the rounded value and
   x are both on the grid, and a rounding moves x by less than one ulp.
   In a directed mode this is the whole saving: rounded from a grid of
   2^-56, a value in [1/2, 1) moves by at most 7/8 of its ulp. *)
Theorem error_on_grid :
  forall rnd { Hr : Valid_rnd rnd } x k,
  x <> 0 -> (exists n : Z, x = IZR n * bpow radix2 k) -> (k <= cexp radix2 fexp x)%Z ->
  Rabs (round radix2 fexp rnd x - x) <= ulp radix2 fexp x - bpow radix2 k.
Proof.
  intros rnd Hr x k Hx0 [n Hn] Hk.
  pose proof (error_lt_ulp radix2 fexp rnd x Hx0) as Hlt.
  rewrite ulp_neq_0 in * by exact Hx0.
  set (c := cexp radix2 fexp x) in *.
  assert (Hr2 : round radix2 fexp rnd x - x =
                IZR (rnd (scaled_mantissa radix2 fexp x) * Zpower radix2 (c - k) - n) * bpow radix2 k).
  { unfold round, F2R. cbn [Fnum Fexp]. fold c.
    rewrite minus_IZR, mult_IZR.
    rewrite IZR_Zpower by lia.
    rewrite Rmult_minus_distr_r, Rmult_assoc, <- bpow_plus, Hn.
    replace (c - k + k)%Z with c by lia. reflexivity. }
  rewrite Hr2 in *.
  set (j := (rnd (scaled_mantissa radix2 fexp x) * Zpower radix2 (c - k) - n)%Z) in *.
  rewrite Rabs_mult, (Rabs_pos_eq (bpow _ k)) in * by apply bpow_ge_0.
  rewrite <- abs_IZR in *.
  assert (Hc : bpow radix2 c = IZR (Zpower radix2 (c - k)) * bpow radix2 k).
  { rewrite IZR_Zpower by lia. rewrite <- bpow_plus. f_equal. lia. }
  rewrite Hc in *.
  assert (Hj : (Z.abs j < Zpower radix2 (c - k))%Z).
  { apply lt_IZR. apply Rmult_lt_reg_r with (bpow radix2 k). apply bpow_gt_0. exact Hlt. }
  assert (Hj' : IZR (Z.abs j) <= IZR (Zpower radix2 (c - k)) - 1).
  { rewrite <- minus_IZR. apply IZR_le. lia. }
  pose proof (bpow_gt_0 radix2 k). nra.
Qed.

End Directed.
