/* uint32_t fp_round(uint32_t pattern, uint32_t iterations, const float* inputs, uint32_t modes)
   Puts pattern + n into S3-S31 (Sn), then runs `iterations` rounds of
   x = x * inputs[1] + inputs[2] from x = inputs[0] in S0-S2, long enough for
   interrupts and task switches to preempt it. Returns the bits of x, or 0
   when any of S3-S31, or FPSCR's RMode, FZ and DN (against `modes`), changed
   under it. */
    .syntax unified
    .thumb
    .text
    .global fp_round
    .thumb_func
fp_round:
    push {r4, r5, lr}
    vpush {s16-s31}
    .irp n, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
    add r4, r0, #\n
    vmov s\n, r4
    .endr
    vldr s0, [r2]
    vldr s1, [r2, #4]
    vldr s2, [r2, #8]
1:  vmul.f32 s0, s0, s1
    vadd.f32 s0, s0, s2
    subs r1, #1
    bne 1b
    vmov r5, s0
    .irp n, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31
    vmov r4, s\n
    sub r4, r4, r0
    cmp r4, #\n
    bne 2f
    .endr
    vmrs r4, fpscr
    and r4, r4, #0x03C00000
    cmp r4, r3
    beq 3f
2:  movs r5, #0
3:  mov r0, r5
    vpop {s16-s31}
    pop {r4, r5, pc}
