(* SPDX-License-Identifier: MIT *)
(* The error of the kernel on one interval of heads, from its four parts:

     kernel - cos(x + y) = (rnd(v) - v)                 the last rounding
                         + (v - exact)                   the other roundings (Gappa)
                         + (polynomial(x) - cos x)       the approximation (CoqInterval)
                         + (cos x - x*y - cos(x + y))    the neglected tail terms

   with v = a - d the argument of the last rounding.  The last rounding is
   bounded here, from the grid v lies on: a = 1 - qx is a multiple of the
   split term's quantum and d a binary64 number of known magnitude, so a
   directed rounding of v moves it by less than a whole ulp.  Toward zero
   with d < 0, d's rounding and the last one both round toward zero the
   same way and together move the exact a - (hz - s) by less than one ulp.
   The parts are added as signed intervals, so that an approximation error
   of one sign is not counted against errors of the other.  Then the
   symmetry (-x, -y) and the ulp of cos(x + y). *)
From Coq Require Import Reals ZArith Psatz.
From Flocq Require Import Core.
Require Import Gappa.Gappa_library.
From Interval Require Import Tactic.
Require Import Kcos.constants Kcos.kernel_model Kcos.directed_rounding.

Open Scope R_scope.

Lemma prec_gt_0_53 : Prec_gt_0 53. Proof. reflexivity. Qed.
Local Existing Instance prec_gt_0_53.
Local Instance fexp_valid : Valid_exp fexp := FLT_exp_valid (-1074) 53.

Definition u : R := bpow radix2 (-53).

(* ---- Grids ---- *)

Definition on_grid (v : R) (k : Z) : Prop := exists n : Z, v = IZR n * bpow radix2 k.

Lemma on_grid_finer : forall v k k', (k' <= k)%Z -> on_grid v k -> on_grid v k'.
Proof.
  intros v k k' Hk [n Hn]. exists (n * Zpower radix2 (k - k'))%Z.
  rewrite Hn, mult_IZR, IZR_Zpower by lia. rewrite Rmult_assoc, <- bpow_plus.
  f_equal. f_equal. lia.
Qed.

Lemma on_grid_sub : forall a b ka kb, on_grid a ka -> on_grid b kb -> on_grid (a - b) (Z.min ka kb).
Proof.
  intros a b ka kb Ha Hb.
  apply (on_grid_finer _ _ (Z.min ka kb)) in Ha; [|lia].
  apply (on_grid_finer _ _ (Z.min ka kb)) in Hb; [|lia].
  destruct Ha as [na Ha], Hb as [nb Hb]. exists (na - nb)%Z.
  rewrite Ha, Hb, minus_IZR. ring.
Qed.

Lemma on_grid_round_fix : forall k rnd v, on_grid (round radix2 (FIX_exp k) rnd v) k.
Proof. intros. eexists. reflexivity. Qed.

Lemma on_grid_float2 : forall m e, on_grid (float2R (Float2 m e)) e.
Proof. intros. exists m. reflexivity. Qed.

(* A binary64 number of magnitude at least 2^e is a multiple of 2^(e - 52). *)
Lemma on_grid_binary64 : forall v e, binary64 v -> bpow radix2 e <= Rabs v -> on_grid v (e - 52).
Proof.
  intros v e Hv He.
  assert (Hv0 : v <> 0).
  { intros H0. rewrite H0, Rabs_R0 in He. pose proof (bpow_gt_0 radix2 e). lra. }
  assert (Hm : (e + 1 <= mag radix2 v)%Z).
  { apply mag_ge_bpow. replace (e + 1 - 1)%Z with e by lia. exact He. }
  apply on_grid_finer with (cexp radix2 fexp v).
  - unfold cexp, FLT_exp. lia.
  - exists (Ztrunc (scaled_mantissa radix2 fexp v)). exact Hv.
Qed.

Lemma on_grid_binary64_any : forall v, binary64 v -> on_grid v (-1074).
Proof.
  intros v Hv. apply on_grid_finer with (cexp radix2 fexp v).
  - unfold cexp, FLT_exp. lia.
  - exists (Ztrunc (scaled_mantissa radix2 fexp v)). exact Hv.
Qed.

Lemma two_53 : IZR (2 ^ 53) * bpow radix2 (-53) = 1.
Proof.
  change (IZR (2 ^ 53)) with (IZR (Zpower radix2 53)).
  rewrite IZR_Zpower by lia. rewrite <- bpow_plus. reflexivity.
Qed.

(* A multiple of 2^-53 no larger than 1 in magnitude is a binary64 number. *)
Lemma binary64_of_grid : forall q, on_grid q (-53) -> Rabs q <= 1 -> binary64 q.
Proof.
  intros q [n Hn] Hq. unfold binary64. apply generic_format_FLT.
  assert (Hb : IZR (Z.abs n) * bpow radix2 (-53) <= 1).
  { rewrite abs_IZR, <- (Rabs_pos_eq (bpow radix2 (-53))) by apply bpow_ge_0.
    rewrite <- Rabs_mult, <- Hn. exact Hq. }
  assert (Hn' : (Z.abs n <= 2 ^ 53)%Z).
  { apply le_IZR. apply Rmult_le_reg_r with (bpow radix2 (-53)). apply bpow_gt_0.
    rewrite two_53. exact Hb. }
  destruct (Z.eq_dec (Z.abs n) (2 ^ 53)) as [Heq|Hne].
  - assert (Hq1 : q = 1 \/ q = -1).
    { destruct (Z.abs_spec n) as [[_ Ha]|[_ Ha]]; rewrite Ha in Heq.
      - left. rewrite Hn, Heq. exact two_53.
      - right. assert (n = - 2 ^ 53)%Z by lia. rewrite Hn, H, opp_IZR.
        rewrite Ropp_mult_distr_l_reverse, two_53. reflexivity. }
    destruct Hq1 as [->| ->].
    + apply FLT_spec with (Float radix2 1 0); simpl; [unfold F2R; simpl; ring|lia|lia].
    + apply FLT_spec with (Float radix2 (-1) 0); simpl; [unfold F2R; simpl; ring|lia|lia].
  - apply FLT_spec with (Float radix2 n (-53)); simpl; [exact Hn| |lia].
    change (2 ^ 53)%Z with (Zpower_pos 2 53) in *. lia.
Qed.

(* ---- The last rounding ---- *)

Lemma cexp_half_one : forall v, / 2 <= v < 1 -> cexp radix2 fexp v = (-53)%Z.
Proof.
  intros v Hv. unfold cexp. rewrite (mag_unique_pos radix2 v 0).
  - reflexivity.
  - simpl. split; [|lra]. replace (bpow radix2 (0 - 1)) with (/ 2) by (simpl; lra). lra.
Qed.

Lemma ulp_half_one : forall v, / 2 <= v < 1 -> ulp radix2 fexp v = u.
Proof. intros v Hv. rewrite ulp_neq_0 by lra. rewrite cexp_half_one by exact Hv. reflexivity. Qed.

Lemma one_binary64 : binary64 1.
Proof. apply (generic_format_bpow radix2 fexp 0). unfold FLT_exp. simpl. lia. Qed.

(* On a 2^k grid, k <= -53, and in [1/2, 1]: any rounding moves v by at
   most u - 2^k. *)
Lemma last_rounding_on_grid : forall rnd { Hr : Valid_rnd rnd } v k,
  on_grid v k -> (k <= -53)%Z -> / 2 <= v <= 1 ->
  Rabs (rounded rnd v - v) <= u - bpow radix2 k.
Proof.
  intros rnd Hr v k Hg Hk Hv. unfold rounded.
  assert (Hku : bpow radix2 k <= u) by (apply bpow_le; lia).
  destruct (Req_dec v 1) as [H1|H1].
  - rewrite H1, round_generic by (exact Hr || exact one_binary64).
    rewrite Rminus_diag_eq, Rabs_R0 by reflexivity. lra.
  - assert (Hv' : / 2 <= v < 1) by lra.
    rewrite <- (ulp_half_one v Hv').
    apply error_on_grid; [exact Hr|lra|exact Hg|].
    rewrite cexp_half_one by exact Hv'. exact Hk.
Qed.

Lemma last_rounding_up : forall v k, on_grid v k -> (k <= -53)%Z -> / 2 <= v <= 1 ->
  0 <= rounded Zceil v - v <= u - bpow radix2 k.
Proof.
  intros v k Hg Hk Hv. pose proof (last_rounding_on_grid Zceil v k Hg Hk Hv) as H.
  destruct (round_UP_pt radix2 fexp v) as [_ [Hge _]]. unfold rounded in *.
  apply Rabs_le_inv in H. lra.
Qed.

Lemma last_rounding_down : forall v k, on_grid v k -> (k <= -53)%Z -> / 2 <= v <= 1 ->
  - (u - bpow radix2 k) <= rounded Zfloor v - v <= 0.
Proof.
  intros v k Hg Hk Hv. pose proof (last_rounding_on_grid Zfloor v k Hg Hk Hv) as H.
  destruct (round_DN_pt radix2 fexp v) as [_ [Hle _]]. unfold rounded in *.
  apply Rabs_le_inv in H. lra.
Qed.

Lemma last_rounding_toward_zero : forall v k, on_grid v k -> (k <= -53)%Z -> / 2 <= v <= 1 ->
  - (u - bpow radix2 k) <= rounded Ztrunc v - v <= 0.
Proof.
  intros v k Hg Hk Hv. unfold rounded. rewrite round_ZR_DN by lra.
  exact (last_rounding_down v k Hg Hk Hv).
Qed.

Lemma last_rounding_nearest : forall v, / 2 <= v <= 1 ->
  Rabs (rounded ZnearestE v - v) <= u / 2.
Proof.
  intros v Hv. unfold rounded.
  destruct (Req_dec v 1) as [H1|H1].
  - rewrite H1, round_generic by (apply valid_rnd_N || exact one_binary64).
    rewrite Rminus_diag_eq, Rabs_R0 by reflexivity. unfold u. pose proof (bpow_gt_0 radix2 (-53)). lra.
  - pose proof (error_le_half_ulp radix2 fexp (fun t => negb (Z.even t)) v) as H.
    rewrite ulp_half_one in H by lra. lra.
Qed.

(* Toward zero, with w = hz - s < 0: d = rnd(w) rounds up and the last
   rounding down, and together they round a - w down to binary64 once. *)
Lemma two_roundings_toward_zero : forall a w ka,
  on_grid a ka -> (-53 <= ka)%Z -> 0 <= a <= 1 -> w < 0 ->
  / 2 <= a - rounded Ztrunc w <= 1 -> a - w <= 1 ->
  - u <= rounded Ztrunc (a - rounded Ztrunc w) - (a - w) <= 0.
Proof.
  intros a w ka Ha Hka Ha01 Hw Hv Haw. unfold rounded in *.
  rewrite (round_ZR_UP radix2 fexp w) in * by lra.
  set (d := round radix2 fexp Zceil w) in *.
  destruct (round_UP_pt radix2 fexp w) as [Fd [Hwd Hdmin]]. fold d in Fd, Hwd, Hdmin.
  rewrite (round_ZR_DN radix2 fexp (a - d)) by lra.
  set (res := round radix2 fexp Zfloor (a - d)).
  destruct (round_DN_pt radix2 fexp (a - d)) as [Fr [Hrv Hrmax]]. fold res in Fr, Hrv, Hrmax.
  assert (Hhalf : / 2 <= res).
  { apply Hrmax; [|lra]. replace (/ 2) with (bpow radix2 (-1)) by (simpl; lra).
    apply generic_format_bpow. unfold FLT_exp. simpl. lia. }
  split; [|lra].
  destruct (Rle_or_lt (a - w) (res + u)) as [Hok|Hbad]; [lra|exfalso].
  assert (Hu : 0 < u) by apply bpow_gt_0.
  assert (Hgr : on_grid res (-53)).
  { apply (on_grid_binary64 res (-1)); [exact Fr|].
    rewrite Rabs_pos_eq by lra. simpl. lra. }
  assert (Hgu : on_grid u (-53)) by (exists 1%Z; unfold u; ring).
  assert (Hg : on_grid (res + u) (-53)).
  { destruct Hgr as [n Hn]. exists (n + 1)%Z. rewrite Hn, plus_IZR. unfold u. ring. }
  assert (Hq : on_grid (a - (res + u)) (-53)).
  { apply on_grid_finer with (Z.min ka (-53)); [lia|]. apply on_grid_sub; assumption. }
  assert (Fq : binary64 (a - (res + u))).
  { apply binary64_of_grid; [exact Hq|]. apply Rabs_le. lra. }
  assert (Hdq : d <= a - (res + u)) by (apply Hdmin; [exact Fq|lra]).
  assert (Fg : binary64 (res + u)).
  { apply binary64_of_grid; [exact Hg|]. apply Rabs_le. lra. }
  assert (res + u <= res) by (apply Hrmax; [exact Fg|lra]).
  lra.
Qed.

(* ---- The tail terms ---- *)

Lemma cos_taylor : forall y, Rabs y <= 1 -> 0 <= 1 - cos y <= y * y / 2.
Proof.
  intros y Hy. apply Rabs_le_inv in Hy. pose proof PI2_1.
  destruct (cos_bound y 0) as [Hl Hu]; [lra|lra|].
  unfold cos_approx, cos_term in Hl, Hu. simpl in Hl, Hu.
  split; [|lra]. pose proof (COS_bound y). lra.
Qed.

Lemma sin_taylor_pos : forall x, 0 <= x <= 1 -> 0 <= x - sin x <= x * x * x / 6.
Proof.
  intros x Hx. pose proof PI2_1.
  destruct (sin_bound x 0) as [Hl _]; [lra|lra|].
  unfold sin_approx, sin_term in Hl. simpl in Hl.
  split; [|lra].
  destruct (Req_dec x 0) as [H0|H0]. { subst x. rewrite sin_0. lra. }
  pose proof (sin_lt_x x). lra.
Qed.

Lemma sin_taylor : forall y, Rabs y <= 1 -> Rabs (sin y - y) <= Rabs y * Rabs y * Rabs y / 6.
Proof.
  intros y Hy. destruct (Rle_or_lt 0 y) as [Hp|Hn].
  - rewrite (Rabs_pos_eq y) in * by exact Hp. pose proof (sin_taylor_pos y).
    rewrite Rabs_minus_sym, Rabs_pos_eq; lra.
  - rewrite (Rabs_left y) in * by exact Hn. pose proof (sin_taylor_pos (- y)) as H.
    rewrite sin_neg in H. rewrite Rabs_pos_eq; nra.
Qed.

Lemma sin_le_abs : forall y, Rabs y <= 1 -> Rabs (sin y) <= Rabs y.
Proof.
  intros y Hy. pose proof PI2_1 as Hpi.
  destruct (Rle_or_lt 0 y) as [Hp|Hn].
  - rewrite (Rabs_pos_eq y) in * by exact Hp. pose proof (sin_taylor_pos y).
    rewrite Rabs_pos_eq; [lra|]. apply sin_ge_0; lra.
  - rewrite (Rabs_left y) in * by exact Hn. pose proof (sin_taylor_pos (- y)) as Hs.
    assert (Hs0 : 0 <= sin (- y)) by (apply sin_ge_0; lra).
    rewrite sin_neg in Hs, Hs0. rewrite Rabs_left1; lra.
Qed.

(* cos(x + y) = cos x cos y - sin x sin y; with 0 <= 1 - cos y <= y^2/2,
   0 <= x - sin x <= x^3/6, |sin y| <= |y| and |sin y - y| <= |y|^3/6:
   |cos x - x*y - cos(x + y)| <= y^2/2 + x^3 |y|/6 + x |y|^3/6, which
   grows with x and |y|. *)
Definition tail (X Y : R) : R := Y * Y / 2 + X * X * X * Y / 6 + X * Y * Y * Y / 6.

Lemma tail_bound : forall x y X Y, 0 <= x <= X -> Rabs y <= Y -> X <= 1 -> Y <= 1 ->
  Rabs (cos x - x * y - cos (x + y)) <= tail X Y.
Proof.
  intros x y X Y Hx Hy HX HY.
  assert (Hy1 : Rabs y <= 1) by lra.
  rewrite cos_plus.
  replace (cos x - x * y - (cos x * cos y - sin x * sin y))
    with (cos x * (1 - cos y) + (sin x - x) * sin y + x * (sin y - y)) by ring.
  pose proof (cos_taylor y Hy1) as Hc. pose proof (sin_taylor_pos x ltac:(lra)) as Hs.
  pose proof (sin_taylor y Hy1) as Hs'. pose proof (sin_le_abs y Hy1) as Hsy.
  pose proof (COS_bound x) as Hcx. pose proof (Rabs_pos y).
  assert (Hyy : y * y = Rabs y * Rabs y) by (rewrite <- Rabs_mult; rewrite Rabs_pos_eq; nra).
  eapply Rle_trans; [apply Rabs_triang|]. eapply Rle_trans; [apply Rplus_le_compat_r, Rabs_triang|].
  rewrite !Rabs_mult.
  assert (A1 : Rabs (cos x) * Rabs (1 - cos y) <= Y * Y / 2).
  { rewrite (Rabs_pos_eq (1 - cos y)) by lra.
    apply Rle_trans with (1 * (y * y / 2)).
    - apply Rmult_le_compat; try lra; [apply Rabs_pos|]. apply Rabs_le; lra.
    - rewrite Hyy. nra. }
  assert (A2 : Rabs (sin x - x) * Rabs (sin y) <= (X * X * X / 6) * Y).
  { rewrite Rabs_minus_sym, Rabs_pos_eq by lra.
    apply Rmult_le_compat; [lra|apply Rabs_pos| |lra].
    apply Rle_trans with (x * x * x / 6); [lra|].
    assert (x * x <= X * X) by nra. assert (x * x * x <= X * X * X) by nra. lra. }
  assert (A3 : Rabs x * Rabs (sin y - y) <= X * Y * Y * Y / 6).
  { rewrite Rabs_pos_eq by lra.
    apply Rle_trans with (x * (Rabs y * Rabs y * Rabs y / 6)).
    - apply Rmult_le_compat_l; lra.
    - assert (Rabs y * Rabs y <= Y * Y) by nra. assert (Rabs y * Rabs y * Rabs y <= Y * Y * Y) by nra.
      assert (x * (Rabs y * Rabs y * Rabs y) <= X * (Y * Y * Y)).
      { apply Rmult_le_compat; try lra. apply Rmult_le_pos; [|lra]. apply Rmult_le_pos; lra. }
      replace (x * (Rabs y * Rabs y * Rabs y / 6)) with (x * (Rabs y * Rabs y * Rabs y) / 6) by field.
      replace (X * Y * Y * Y / 6) with (X * (Y * Y * Y) / 6) by field. lra. }
  unfold tail. lra.
Qed.

(* ---- ulps ---- *)

(* A head below 2^E has an ulp of at most 2^(E - 53). *)
Lemma ulp_below : forall x E, (-1021 <= E)%Z -> 0 < x < bpow radix2 E -> ulp radix2 fexp x <= bpow radix2 (E - 53).
Proof.
  intros x E HE Hx. rewrite ulp_neq_0 by lra. apply bpow_le. unfold cexp, FLT_exp.
  assert (mag radix2 x <= E)%Z by (apply mag_le_bpow; [lra|rewrite Rabs_pos_eq; lra]). lia.
Qed.

Lemma ulp_of_cos : forall c, / 2 <= c -> u <= ulp radix2 fexp c.
Proof.
  intros c Hc. unfold u.
  replace (bpow radix2 (-53)) with (ulp radix2 fexp (bpow radix2 (-1))).
  - apply ulp_le; [exact fexp_valid|apply FLT_exp_monotone|]. rewrite !Rabs_pos_eq; simpl; lra.
  - rewrite ulp_bpow. reflexivity.
Qed.

Lemma cos_above_half : forall t, Rabs t <= 1 -> / 2 <= cos t.
Proof.
  intros t Ht. apply Rabs_le_inv in Ht. pose proof PI2_1.
  destruct (cos_bound t 0) as [Hl _]; [lra|lra|].
  unfold cos_approx, cos_term in Hl. simpl in Hl. nra.
Qed.

(* ---- One interval ---- *)

(* The enclosures Gappa proves for one interval of heads, in one mode. *)
Record enclosures := Enclosures {
  i_err : FF;   (* a - d - M: every rounding but the last *)
  i_v : FF;     (* a - d *)
  i_d : FF;     (* d *)
  i_err2 : FF;  (* a - (hz - s) - M: every rounding but the last two *)
  i_w : FF;     (* hz - s *)
  i_v2 : FF;    (* a - (hz - s) *)
  i_a : FF      (* a *)
}.

(* The grid of d: 2^(e - 52) when |d| >= 2^e on the whole interval. *)
Definition d_grid (i : FF) : Z :=
  if Z.ltb 0 (Fnum (lower i)) then (float2_log2_down (lower i) - 52)%Z
  else if Z.ltb (Fnum (upper i)) 0 then (float2_log2_down (Gappa_dyadic.Fopp2 (upper i)) - 52)%Z
  else (-1074)%Z.

Definition within (lo hi : float2) (i : FF) : bool :=
  Gappa_dyadic.Fle2 lo (lower i) && Gappa_dyadic.Fle2 (upper i) hi.

Definition in_half_one (i : FF) : bool := within (Float2 1 (-1)) (Float2 1 0) i.

(* How the last rounding is bounded: on the grid 2^k, or together with
   d's rounding (toward zero, d < 0). *)
Inductive last_step := OnGrid (k : Z) | TwiceTowardZero.

Definition last_step_of (md : mode) (ka : Z) (p : enclosures) : last_step :=
  match md with
  | TowardZero =>
      if Z.ltb (Fnum (upper (i_w p))) 0 && in_half_one (i_v2 p) && within (Float2 0 0) (Float2 1 0) (i_a p)
      then TwiceTowardZero else OnGrid (Z.min (Z.min ka (d_grid (i_d p))) (-53))
  | _ => OnGrid (Z.min (Z.min ka (d_grid (i_d p))) (-53))
  end.

(* The interval of rnd(v) - M, every rounding included. *)
Definition rounding_error (md : mode) (s : last_step) (p : enclosures) : R * R :=
  match s with
  | TwiceTowardZero => (- u + float2R (lower (i_err2 p)), float2R (upper (i_err2 p)))
  | OnGrid k =>
      let f := u - bpow radix2 k in
      let (fl, fh) := match md with
                      | ToNearest => (- (u / 2), u / 2)
                      | Upward => (0, f)
                      | Downward | TowardZero => (- f, 0)
                      end in
      (fl + float2R (lower (i_err p)), fh + float2R (upper (i_err p)))
  end.

Lemma d_grid_correct : forall d i, binary64 d -> BND d i -> on_grid d (d_grid i).
Proof.
  intros d i Fd [Hl Hh]. unfold d_grid.
  destruct (Z.ltb_spec 0 (Fnum (lower i))) as [Hp|_].
  - apply on_grid_binary64; [exact Fd|].
    pose proof (float2_log2_down_le (lower i) Hp) as H. rewrite Rabs_pos_eq; [lra|].
    apply Rle_trans with (2 := Hl). apply Rle_trans with (2 := H). apply bpow_ge_0.
  - destruct (Z.ltb_spec (Fnum (upper i)) 0) as [Hn|_].
    + apply on_grid_binary64; [exact Fd|].
      pose proof (float2_log2_down_le (Gappa_dyadic.Fopp2 (upper i)) ltac:(simpl; lia)) as H.
      rewrite Gappa_dyadic.Fopp2_correct in H.
      pose proof (bpow_gt_0 radix2 (float2_log2_down (Gappa_dyadic.Fopp2 (upper i)))).
      rewrite Rabs_left1; lra.
    + apply on_grid_binary64_any. exact Fd.
Qed.

Lemma within_correct : forall lo hi i v, within lo hi i = true -> BND v i -> float2R lo <= v <= float2R hi.
Proof.
  intros lo hi i v H [Hl Hh]. unfold within in H. apply andb_prop in H as [H1 H2].
  apply Gappa_dyadic.Fle2_correct in H1. apply Gappa_dyadic.Fle2_correct in H2. lra.
Qed.

Lemma in_half_one_correct : forall i v, in_half_one i = true -> BND v i -> / 2 <= v <= 1.
Proof.
  intros i v H B. pose proof (within_correct _ _ _ _ H B) as W.
  unfold float2R, F2R in W. simpl in W. lra.
Qed.

Lemma on_grid_one : forall k, (k <= 0)%Z -> on_grid 1 k.
Proof. intros k Hk. apply on_grid_finer with 0%Z; [exact Hk|]. exists 1%Z. simpl. ring. Qed.

(* The four parts of the error (see the top of this file), for any rounding rnd. *)
Lemma error_decomposition : forall (rnd : R -> R) qx x y,
  rnd (before_last rnd qx x y) - cos (x + y) =
  (rnd (before_last rnd qx x y) - before_last rnd qx x y) + (before_last rnd qx x y - exact_value qx x y)
  + (polynomial x - cos x) + (cos x - x * y - cos (x + y)).
Proof. intros. rewrite exact_value_polynomial. ring. Qed.

(* The error on one interval, from the enclosures Gappa proves there (taken in
   the kernel's own terms), the approximation interval and the tail. *)
Lemma interval_sound : forall md ka p qx x y X Y alo ahi,
  binary64 x -> binary64 y -> 0 <= x <= X -> Rabs y <= Y -> X <= 1 -> Y <= 1 ->
  on_grid qx ka -> (-53 <= ka <= 0)%Z -> in_half_one (i_v p) = true ->
  let R := rounded (rnd_of md) in
  let st := evaluate R qx x y in
  a_of st = 1 - qx ->
  BND (before_last R qx x y - exact_value qx x y) (i_err p) ->
  BND (before_last R qx x y) (i_v p) ->
  BND (d_of st) (i_d p) ->
  BND (a_of st - hz_minus_s st - exact_value qx x y) (i_err2 p) ->
  BND (hz_minus_s st) (i_w p) ->
  BND (a_of st - hz_minus_s st) (i_v2 p) ->
  BND (a_of st) (i_a p) ->
  alo <= polynomial x - cos x <= ahi ->
  fst (rounding_error md (last_step_of md ka p) p) + alo - tail X Y
    <= R (before_last R qx x y) - cos (x + y)
    <= snd (rounding_error md (last_step_of md ka p) p) + ahi + tail X Y.
Proof.
  intros md ka p qx x y X Y alo ahi Fx Fy Hx Hy HX HY Hq Hka Hv R st Ha
         Berr Bv Bd Berr2 Bw Bv2 Ba Happ.
  pose proof (tail_bound x y X Y Hx Hy HX HY) as Ht. apply Rabs_le_inv in Ht.
  rewrite (error_decomposition R qx x y).
  set (v := before_last R qx x y) in *.
  set (a := a_of st) in *. set (w := hz_minus_s st) in *. set (d := d_of st) in *.
  assert (Ev : v = a - d) by reflexivity.
  assert (Ed : d = R w) by reflexivity.
  assert (Fd : binary64 d) by (rewrite Ed; apply generic_format_round; auto with typeclass_instances).
  pose proof (in_half_one_correct _ _ Hv Bv) as Hv01.
  destruct Berr as [El Eh].
  (* the last rounding on the grid of a - d *)
  assert (Grid : forall k, k = Z.min (Z.min ka (d_grid (i_d p))) (-53) -> on_grid v k).
  { intros k ->. rewrite Ev. apply on_grid_finer with (Z.min ka (d_grid (i_d p))); [lia|].
    apply on_grid_sub; [|exact (d_grid_correct d _ Fd Bd)].
    rewrite Ha. apply on_grid_finer with (Z.min 0 ka); [lia|].
    apply on_grid_sub; [apply on_grid_one; lia|exact Hq]. }
  assert (OnGridCase : forall k, k = Z.min (Z.min ka (d_grid (i_d p))) (-53) ->
    fst (rounding_error md (OnGrid k) p) + alo - tail X Y
      <= (R v - v) + (v - exact_value qx x y) + (polynomial x - cos x) + (cos x - x * y - cos (x + y))
      <= snd (rounding_error md (OnGrid k) p) + ahi + tail X Y).
  { intros k Hk. pose proof (Grid k Hk) as G. assert (Hk53 : (k <= -53)%Z) by lia.
    unfold rounding_error. destruct md; unfold R.
    - pose proof (last_rounding_nearest v Hv01) as F. apply Rabs_le_inv in F. simpl. lra.
    - pose proof (last_rounding_up v k G Hk53 Hv01) as F. simpl. lra.
    - pose proof (last_rounding_down v k G Hk53 Hv01) as F. simpl. lra.
    - pose proof (last_rounding_toward_zero v k G Hk53 Hv01) as F. simpl. lra. }
  destruct md; try (apply OnGridCase; reflexivity).
  unfold last_step_of.
  destruct (Z.ltb_spec (Fnum (upper (i_w p))) 0) as [Hw|Hw]; simpl; [|apply OnGridCase; reflexivity].
  destruct (in_half_one (i_v2 p)) eqn:Hv2; simpl; [|apply OnGridCase; reflexivity].
  destruct (within (Float2 0 0) (Float2 1 0) (i_a p)) eqn:Ha01; simpl; [|apply OnGridCase; reflexivity].
  pose proof (in_half_one_correct _ _ Hv2 Bv2) as V2.
  pose proof (within_correct _ _ _ _ Ha01 Ba) as A01.
  unfold float2R, F2R in A01. simpl in A01.
  assert (Hwneg : w < 0).
  { destruct Bw as [_ Bw]. apply Rle_lt_trans with (1 := Bw).
    destruct (upper (i_w p)) as [m e]. simpl in Hw. unfold float2R, F2R. simpl.
    pose proof (bpow_gt_0 radix2 e). assert (IZR m < 0) by (apply IZR_lt; lia). nra. }
  assert (Ga : on_grid a ka).
  { rewrite Ha. apply on_grid_finer with (Z.min 0 ka); [lia|].
    apply on_grid_sub; [apply on_grid_one; lia|exact Hq]. }
  assert (Hv' : / 2 <= a - rounded Ztrunc w <= 1) by (change (rounded Ztrunc w) with d; rewrite <- Ev; exact Hv01).
  pose proof (two_roundings_toward_zero a w ka Ga ltac:(lia) ltac:(lra) Hwneg Hv' ltac:(lra)) as T.
  change (rounded Ztrunc w) with d in T. rewrite <- Ev in T. change (rounded Ztrunc v) with (R v) in T.
  destruct Berr2 as [E2l E2h].
  lra.
Qed.

(* ---- Pieces ---- *)

(* The kernel sees -x and -y as x and y: |x|, x*x and x*y are the same. *)
Lemma kernel_opp : forall md x y, kernel md (- x) (- y) = kernel md x y.
Proof.
  intros md x y. unfold kernel. rewrite Rabs_Ropp.
  cbv beta zeta delta [before_last evaluate].
  replace (- x * - x) with (x * x) by ring. replace (- x * - y) with (x * y) by ring.
  reflexivity.
Qed.

Lemma constants_order : 0 < tiny_below < narrow_below /\ / 4 <= narrow_below < wide_high_from /\
  wide_high_from = / 2 /\ wide_high_from < fixed_from /\ fixed_from < pi4 < 4 / 5 /\ half = / 2.
Proof.
  unfold tiny_below, narrow_below, wide_high_from, half, fixed_from, pi4, float2R, F2R. cbn [Fnum Fexp].
  repeat split; try interval; simpl; lra.
Qed.

Lemma in_piece_below_pi4 : forall p ax, 0 <= ax -> in_piece p ax -> ax <= pi4.
Proof. intros p ax H0 Hp. pose proof constants_order. destruct p; simpl in Hp; lra. Qed.

Lemma ulp_of_head : forall x, Rabs x <= pi4 -> ulp radix2 fexp x <= u.
Proof.
  intros x Hx. pose proof constants_order.
  rewrite <- (ulp_half_one pi4) by lra.
  apply ulp_le; [exact fexp_valid|apply FLT_exp_monotone|]. rewrite (Rabs_pos_eq pi4); lra.
Qed.

(* From the intervals' bound in units of 2^-53, for heads x >= 0, to the
   theorem: negative heads by symmetry, and ulp(cos(x + y)) >= 2^-53 since
   cos(x + y) >= 1/2. *)
Lemma error_within_of_intervals : forall md p B,
  (forall x y, binary64 x -> binary64 y -> 0 <= x -> in_piece p x ->
     Rabs y <= ulp radix2 fexp x / 2 -> Rabs (kernel md x y - cos (x + y)) <= B * u) ->
  error_within md p B.
Proof.
  intros md p B H x y Fx Fy Hb Hy.
  assert (Hx : Rabs x <= pi4) by (apply (in_piece_below_pi4 p); [apply Rabs_pos|exact Hb]).
  assert (Hu : 0 < u) by apply bpow_gt_0.
  pose proof (ulp_of_head x Hx) as Hux. pose proof constants_order.
  assert (Hc : / 2 <= cos (x + y)).
  { apply cos_above_half. eapply Rle_trans; [apply Rabs_triang|].
    assert (Hu1 : u <= / 10) by (unfold u; interval). lra. }
  pose proof (ulp_of_cos _ Hc) as Huc.
  assert (He : Rabs (kernel md x y - cos (x + y)) <= B * u).
  { destruct (Rle_or_lt 0 x) as [Hp|Hn].
    - rewrite Rabs_pos_eq in Hb by exact Hp. exact (H x y Fx Fy Hp Hb Hy).
    - rewrite <- kernel_opp. replace (x + y) with (- (- x + - y)) by ring. rewrite cos_neg.
      rewrite Rabs_left in Hb by exact Hn.
      apply H; [apply generic_format_opp; exact Fx|apply generic_format_opp; exact Fy|lra|exact Hb|].
      rewrite ulp_opp, Rabs_Ropp. exact Hy. }
  assert (HB : 0 <= B).
  { pose proof (Rabs_pos (kernel md x y - cos (x + y))).
    destruct (Rle_or_lt 0 B) as [HB|HB]; [exact HB|]. nra. }
  apply Rle_trans with (1 := He). apply Rmult_le_compat_l; assumption.
Qed.

Lemma split_narrow : forall x, x < narrow_below ->
  split_term x = round radix2 (FIX_exp (-23)) Zfloor 0.
Proof.
  intros x Hx. unfold split_term. destruct (Rlt_dec x narrow_below); [|lra].
  rewrite round_0; auto with typeclass_instances.
Qed.

(* |x|/4 to 21 bits is x/4 rounded down to a multiple of 2^(e - 23), for
   x in [2^(e-1), 2^e). *)
Lemma high_part_quarter : forall x e, bpow radix2 (e - 1) <= x < bpow radix2 e ->
  high_part x * bpow radix2 (-2) = round radix2 (FIX_exp (e - 23)) Zfloor (bpow radix2 (-2) * x).
Proof.
  intros x e Hx.
  assert (Hx0 : 0 <= x) by (pose proof (bpow_ge_0 radix2 (e - 1)); lra).
  unfold high_part. rewrite round_ZR_DN by exact Hx0.
  unfold round, F2R, scaled_mantissa, cexp. cbn [Defs.Fnum Defs.Fexp].
  rewrite (mag_unique_pos radix2 x e Hx). unfold FLX_exp, FIX_exp.
  replace (bpow radix2 (-2) * x * bpow radix2 (- (e - 23))) with (x * bpow radix2 (- (e - 21))).
  - rewrite Rmult_assoc, <- bpow_plus. f_equal. f_equal. lia.
  - rewrite (Rmult_comm (bpow radix2 (-2)) x), Rmult_assoc, <- bpow_plus. f_equal. f_equal. lia.
Qed.

Lemma quarter_value : quarter = bpow radix2 (-2).
Proof. unfold quarter, float2R, F2R. simpl. ring. Qed.

Lemma high_part_times_quarter : forall x e, bpow radix2 (e - 1) <= x < bpow radix2 e ->
  high_part x * quarter = round radix2 (FIX_exp (e - 23)) Zfloor (quarter * x).
Proof. intros x e Hx. rewrite quarter_value. apply high_part_quarter. exact Hx. Qed.

Lemma split_wide_low : forall x, narrow_below <= x < wide_high_from ->
  split_term x = round radix2 (FIX_exp (-24)) Zfloor (quarter * x).
Proof.
  intros x Hx. pose proof constants_order. unfold split_term.
  destruct (Rlt_dec x narrow_below); [lra|]. destruct (Rlt_dec x fixed_from); [|lra].
  apply (high_part_times_quarter x (-1)). simpl. lra.
Qed.

Lemma split_wide_high : forall x, wide_high_from <= x < fixed_from ->
  split_term x = round radix2 (FIX_exp (-23)) Zfloor (quarter * x).
Proof.
  intros x Hx. pose proof constants_order. unfold split_term.
  destruct (Rlt_dec x narrow_below); [lra|]. destruct (Rlt_dec x fixed_from); [|lra].
  apply (high_part_times_quarter x 0). simpl. lra.
Qed.

Lemma split_fixed : forall x, fixed_from <= x -> split_term x = fixed_split.
Proof.
  intros x Hx. pose proof constants_order. unfold split_term.
  destruct (Rlt_dec x narrow_below); [lra|]. destruct (Rlt_dec x fixed_from); [lra|]. reflexivity.
Qed.

Lemma kernel_below_tiny : forall md x y, 0 <= x -> tiny_below <= x ->
  kernel md x y = rounded (rnd_of md) (before_last (rounded (rnd_of md)) (split_term x) x y).
Proof.
  intros md x y H0 H. unfold kernel. rewrite Rabs_pos_eq by exact H0.
  destruct (Rlt_dec x tiny_below); [lra|reflexivity].
Qed.

Lemma kernel_tiny : forall md x y, 0 <= x < tiny_below -> kernel md x y = 1.
Proof.
  intros md x y H. unfold kernel. rewrite Rabs_pos_eq by lra.
  destruct (Rlt_dec x tiny_below); [reflexivity|lra].
Qed.

(* The quantum of qx in each piece. *)
Lemma grid_narrow : on_grid (round radix2 (FIX_exp (-23)) Zfloor 0) (-23).
Proof. apply on_grid_round_fix. Qed.
Lemma grid_wide : forall k x, on_grid (round radix2 (FIX_exp k) Zfloor (quarter * x)) k.
Proof. intros. apply on_grid_round_fix. Qed.
Lemma grid_fixed : on_grid fixed_split (-5).
Proof. apply on_grid_float2. Qed.

(* The tail's bound on an interval of heads below hi <= 2^E (or up to
   hi < 2^E): |y| <= ulp(x)/2 <= 2^(E - 54). *)
Lemma tail_below : forall x y hi E, (-1021 <= E)%Z -> 0 < x -> x < hi -> hi <= bpow radix2 E ->
  Rabs y <= ulp radix2 fexp x / 2 -> Rabs y <= bpow radix2 (E - 54).
Proof.
  intros x y hi E HE Hx Hh HE' Hy. pose proof (ulp_below x E HE ltac:(lra)) as U.
  replace (E - 54)%Z with (E - 53 + -1)%Z by lia. rewrite bpow_plus. simpl (bpow radix2 (-1)). lra.
Qed.

Lemma tail_below_closed : forall x y hi E, (-1021 <= E)%Z -> 0 < x -> x <= hi -> hi < bpow radix2 E ->
  Rabs y <= ulp radix2 fexp x / 2 -> Rabs y <= bpow radix2 (E - 54).
Proof. intros x y hi E HE Hx Hh HE' Hy. apply (tail_below x y (bpow radix2 E)); [lia|lra|lra|lra|exact Hy]. Qed.

(* The tiny branch returns 1: its error is 1 - cos(x + y) <= (x + y)^2/2,
   with |y| <= ulp(x)/2 <= 2^-81. *)
Lemma tiny_error : forall md x y, 0 <= x < tiny_below -> Rabs y <= ulp radix2 fexp x / 2 ->
  Rabs (kernel md x y - cos (x + y)) <= (tiny_below + bpow radix2 (-81)) * (tiny_below + bpow radix2 (-81)) / 2.
Proof.
  intros md x y Hx Hy. rewrite kernel_tiny by exact Hx. pose proof constants_order.
  assert (Hu : ulp radix2 fexp x <= bpow radix2 (-80)).
  { destruct (Req_dec x 0) as [->|H0].
    - rewrite ulp_FLT_0 by reflexivity. apply bpow_le. lia.
    - apply (ulp_below x (-27)); [lia|]. split; [lra|]. unfold tiny_below, float2R, F2R in *. simpl in *. lra. }
  assert (Hb : Rabs (x + y) <= tiny_below + bpow radix2 (-81)).
  { eapply Rle_trans; [apply Rabs_triang|]. rewrite Rabs_pos_eq by lra.
    replace (-81)%Z with (-80 + -1)%Z by lia. rewrite bpow_plus. simpl (bpow radix2 (-1)). lra. }
  assert (H1 : Rabs (x + y) <= 1).
  { apply Rle_trans with (1 := Hb). unfold tiny_below, float2R, F2R. simpl. interval. }
  pose proof (cos_taylor (x + y) H1) as Hc.
  rewrite Rabs_pos_eq by lra.
  assert (Hs : Rabs (x + y) * Rabs (x + y) <= (tiny_below + bpow radix2 (-81)) * (tiny_below + bpow radix2 (-81)))
    by (apply Rmult_le_compat; try apply Rabs_pos; lra).
  rewrite <- Rabs_mult, Rabs_pos_eq in Hs by nra. lra.
Qed.

(* An interval's upper end against a power of two, computed exactly. *)
Lemma le_bpow_of_fle2 : forall f E, Gappa_dyadic.Fle2 f (Float2 1 E) = true -> float2R f <= bpow radix2 E.
Proof.
  intros f E H. apply Gappa_dyadic.Fle2_correct in H.
  replace (float2R (Float2 1 E)) with (bpow radix2 E) in H by (unfold float2R, F2R; simpl; ring). exact H.
Qed.

Lemma lt_bpow_of_flt2 : forall f E, Gappa_dyadic.Flt2 f (Float2 1 E) = true -> float2R f < bpow radix2 E.
Proof.
  intros f E H. apply Gappa_dyadic.Flt2_correct in H.
  replace (float2R (Float2 1 E)) with (bpow radix2 E) in H by (unfold float2R, F2R; simpl; ring). exact H.
Qed.

(* ---- Putting an interval together ---- *)

Definition interval_holds (md : mode) (ka : Z) (p : enclosures) (alo ahi X Y e : R) : Prop :=
  fst (rounding_error md (last_step_of md ka p) p) + alo - tail X Y <= e
  <= snd (rounding_error md (last_step_of md ka p) p) + ahi + tail X Y.

Lemma bnd_of_abs : forall y e, Rabs y <= bpow radix2 e -> BND y (makepairF (Float2 (-1) e) (Float2 1 e)).
Proof.
  intros y e H. apply Rabs_le_inv in H. unfold BND, float2R, F2R. simpl. lra.
Qed.

Lemma bnd_zero_eq : forall a b i, BND (a - b) i -> float2R (lower i) = 0 -> float2R (upper i) = 0 -> a = b.
Proof. intros a b i [H1 H2] E1 E2. lra. Qed.

Ltac numeric := unfold float2R, F2R in *; cbn [Defs.Fnum Defs.Fexp lower upper] in *; interval.

(* Proves interval_holds md ka p alo ahi X Y (kernel - cos(x + y)) for
   binary64 x, y with x in the interval's range and |y| <= Y, from the
   certificate's lemma G (kcos_goals) and the approximation's A. *)
Ltac solve_interval G A :=
  let x := fresh "x" in let y := fresh "y" in
  let Fx := fresh "Fx" in let Fy := fresh "Fy" in let Hx := fresh "Hx" in let Hy := fresh "Hy" in
  intros x y Fx Fy Hx Hy;
  let H := fresh "H" in
  pose proof (G x y) as H;
  rewrite (round_generic radix2 fexp _ x Fx), (round_generic radix2 fexp _ y Fy) in H;
  specialize (H ltac:(exact Hx) ltac:(apply bnd_of_abs; exact Hy));
  destruct H as [G1 [G2 [G3 [G4 [G5 [G6 [G7 G8]]]]]]];
  unfold interval_holds;
    eapply interval_sound;
    [ exact Fx | exact Fy | split; [numeric | apply Hx] | exact Hy | numeric | numeric
    | first [ apply grid_narrow | apply grid_wide | apply grid_fixed ] | lia
    | vm_compute; reflexivity
    | apply (bnd_zero_eq _ _ _ G7); unfold float2R, F2R; simpl; ring
    | exact G1 | exact G2 | exact G3 | exact G4 | exact G5 | exact G6 | exact G8
    | exact (A x Hx) ].

(* From interval_holds ... e, with everything in it computed to numbers:
   |e| <= B u. *)
Ltac check_interval H :=
  unfold interval_holds in H;
  lazymatch type of H with _ <= ?e <= _ =>
    let e' := fresh "e" in set (e' := e) in *; clearbody e' end;
  cbv -[IZR Rplus Rmult Rminus Ropp Rinv Rdiv Rle Rlt bpow cos] in H;
  unfold u; apply Rabs_le;
  lazymatch type of H with ?l <= _ <= ?h =>
    split; [apply Rle_trans with l; [interval|apply H] | apply Rle_trans with h; [apply H|interval]] end.

(* Proves the approximation's enclosure on an interval: the witness is the
   enclosure CoqInterval computes there (Taylor models in x, bisected). *)
Ltac approximation_on_interval :=
  refine (exist _ (_, _) _); intros x Hx; cbn [fst snd];
  unfold polynomial, C1, C2, C3, C4, C5, C6, half, float2R, F2R in *; cbn [Defs.Fnum Defs.Fexp] in *; cbv zeta;
  lazymatch goal with |- _ <= ?e <= _ =>
    let H := fresh "H" in
    interval_intro e with (i_prec 100, i_taylor x, i_degree 14, i_bisect x) as H; exact H end.

(* A piece's theorem from its intervals (intervals_PIECE_MODE.intervals):
   each interval's error, computed, within B ulps. *)
Ltac bound_from_intervals P :=
  apply error_within_of_intervals;
  let x := fresh "x" in let y := fresh "y" in
  intros x y ? ? ? ? ?;
  let H := fresh "H" in
  pose proof (P x y ltac:(assumption) ltac:(assumption) ltac:(assumption) ltac:(assumption) ltac:(assumption)) as H;
  repeat lazymatch type of H with _ \/ _ => destruct H as [H|H]; [check_interval H|] end;
  check_interval H.

Ltac bound_tiny :=
  apply error_within_of_intervals; intros x y _ _ H0 Hb Hy;
  apply Rle_trans with (1 := tiny_error _ x y (conj H0 Hb) Hy);
  unfold tiny_below, u, float2R, F2R; simpl; interval.

(* Prints "figures NAME LO HI": the error an interval's lemma proves, in
   ulps, for the record (the summary shows each piece's worst interval). *)
Ltac figures name lemma :=
  lazymatch type of lemma with
  | forall x y, _ -> _ -> _ -> _ -> interval_holds ?md ?ka ?p ?alo ?ahi ?X ?Y _ =>
      let lo := eval cbv -[IZR Rplus Rmult Rminus Ropp Rinv Rdiv Rle Rlt bpow] in
                 ((fst (rounding_error md (last_step_of md ka p) p) + alo - tail X Y) / u) in
      let hi := eval cbv -[IZR Rplus Rmult Rminus Ropp Rinv Rdiv Rle Rlt bpow] in
                 ((snd (rounding_error md (last_step_of md ka p) p) + ahi + tail X Y) / u) in
      let Hl := fresh in let Hh := fresh in
      interval_intro lo with (i_prec 40) as Hl; interval_intro hi with (i_prec 40) as Hh;
      lazymatch type of Hl with ?l1 <= _ <= _ =>
        lazymatch type of Hh with _ <= _ <= ?h2 => idtac "figures" name l1 h2 end end;
      clear Hl Hh
  end.
