/* The code of the exception tests, at fixed addresses (IsaExceptionTest.cpp).
   The routines at 0x100 run in Secure state; the same routines are
   assembled again at 0x1100, which the tests make Non-secure, and gateways
   at 0x2000, which they make Non-secure-callable, lead into Secure code.
   Registers the tests give the code: r0 and r1 the store that starts the
   exception, r5 the flag that ends the wait for it, r7 and r9 branch
   targets, r8 an FPSCR value and r10 a value to write. The code stops on
   BKPTs: #1 on entry to a handler, #3 once a handler has used FP, #4 once
   it has written a system register, #2 in the interrupted code after the
   return, #5 in a Secure function or back in a caller, #6 back in a
   Non-secure caller. */
    .syntax unified
    .thumb
    .section .vectors, "ax"

    .word 0x20008000
    .word _start

    .org 0x80
    .global _start
    .thumb_func
_start:
    bkpt #0

    .macro ROUTINES base, state
    /* +0x00: the interrupted code: with an FP context (FPSCR from r8) or
       without, it makes the store that starts the exception and waits for
       the flag, then reads CONTROL and FPSCR (an FP instruction) into r0 and r2. */
    .org \base
    .thumb_func
\state\()_thread_fp:
    vmsr fpscr, r8
    .org \base + 0x04
    .thumb_func
\state\()_thread:
    str r1, [r0]
\state\()_spin:
    ldr r6, [r5]
    cmp r6, #0
    beq \state\()_spin
    mrs r0, control
    vmrs r2, fpscr
    bkpt #2
    bx lr

    /* +0x20: a handler that stops on entry. */
    .org \base + 0x20
    .thumb_func
\state\()_handler:
    bkpt #1
    bx lr

    /* +0x28: a handler that stops on entry, then uses FP: r0 gets its FPSCR,
       S0, S15, S16, S31 and FPSCR a marker, r1 CONTROL. */
    .org \base + 0x28
    .thumb_func
\state\()_handler_fp:
    bkpt #1
    vmrs r0, fpscr
    ldr r12, =0xC1C1C1C1
    vmov s0, r12
    vmov s15, r12
    vmov s16, r12
    vmov s31, r12
    vmsr fpscr, r12
    mrs r1, control
    bkpt #3
    bx lr
    .ltorg

    /* +0x60: a handler that pends PendSV of its own state, then stops. */
    .org \base + 0x60
    .thumb_func
\state\()_handler_pendsv:
    ldr r0, =0xE000ED04
    mov r1, #0x10000000
    str r1, [r0]
    bkpt #1
    bx lr
    .ltorg

    /* +0x80: a handler that returns claiming the callee registers stacked. */
    .org \base + 0x80
    .thumb_func
\state\()_handler_claims_callee:
    bic lr, lr, #0x20
    bx lr

    /* +0x88: a handler that returns claiming Secure state for its exception. */
    .org \base + 0x88
    .thumb_func
\state\()_handler_claims_secure:
    orr lr, lr, #1
    bx lr

    /* +0x90: a handler that puts an exception number into the stacked xPSR
       of the code it returns to, whose frame is at SP. */
    .org \base + 0x90
    .thumb_func
\state\()_handler_numbers_frame:
    ldr r0, [sp, #28]
    orr r0, r0, #3
    str r0, [sp, #28]
    bx lr

    /* +0xA0: a Secure handler that calls Non-secure code at r7. */
    .org \base + 0xA0
    .thumb_func
\state\()_handler_calls_non_secure:
    blxns r7

    /* +0xA8: code that returns as a Non-secure handler of Non-secure Thread
       mode on its process stack would. */
    .org \base + 0xA8
    .thumb_func
\state\()_returns_as_handler:
    mvn lr, #0x43
    bx lr

    /* +0xB0: a handler whose last call is a branch to the function at r9:
       LR still holds its EXC_RETURN. */
    .org \base + 0xB0
    .thumb_func
\state\()_handler_tail_calls:
    bx r9

    /* +0xB4: a handler that calls the function at r9, then returns. */
    .org \base + 0xB4
    .thumb_func
\state\()_handler_calls:
    push {r4, lr}
    blx r9
    pop {r4, pc}

    /* +0xC0: a handler that writes r10 to the system register at r9, stops
       (#4) and returns. */
    .org \base + 0xC0
    .thumb_func
\state\()_handler_writes:
    str r10, [r9]
    bkpt #4
    bx lr

    /* +0xD0: the interrupted code of an SVC: as at +0x04, with SVC #0 for the store. */
    .org \base + 0xD0
    .thumb_func
\state\()_thread_svc:
    svc #0
    b \state\()_spin
    .endm

    ROUTINES 0x100, secure

    /* 0x200: Secure code enters Non-secure code at r7 for good. */
    .org 0x200
    .thumb_func
branch_non_secure:
    bxns r7

    /* 0x210: Secure code with an FP context (FPSCR from r8) calls
       Non-secure code at r7; back, it reads CONTROL and FPSCR into r0 and r2. */
    .org 0x210
    .thumb_func
call_non_secure:
    vmsr fpscr, r8
    blxns r7
    mrs r0, control
    vmrs r2, fpscr
    bkpt #5

    /* 0x220: Secure code with an FP context (FPSCR from r8) enters
       Non-secure code at r7 for good. */
    .org 0x220
    .thumb_func
enter_non_secure_fp:
    vmsr fpscr, r8
    bxns r7

    /* 0x230: a Secure function for Non-secure callers (gateway at 0x2008):
       writes r10 to CONTROL, reads it back into r0, stops (#5) and returns
       with BXNS LR. */
    .org 0x230
    .thumb_func
secure_sets_control:
    msr control, r10
    mrs r0, control
    bkpt #5
    bxns lr

    /* 0x240: a Secure function for Non-secure callers (gateway at 0x2010):
       r0 gets the stack pointer it runs on, r1 CONTROL; it stops (#5) there. */
    .org 0x240
    .thumb_func
secure_reads_stack:
    mov r0, sp
    mrs r1, control
    bkpt #5

    .org 0x1100
    ROUTINES 0x1100, non_secure

    /* 0x1200: Non-secure code with an FP context (FPSCR from r8) calls the
       Secure gateway at r9. */
    .org 0x1200
    .thumb_func
call_secure:
    vmsr fpscr, r8
    blx r9
    bkpt #6

    /* 0x2000: the gateways into the Secure routines at 0x104
       (`secure_thread`), 0x230 and 0x240. */
    .org 0x2000
    .thumb_func
gateway:
    sg
    b.w secure_thread
    .thumb_func
gateway_sets_control:
    sg
    b.w secure_sets_control
    .thumb_func
gateway_reads_stack:
    sg
    b.w secure_reads_stack
