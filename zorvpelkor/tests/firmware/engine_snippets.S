/* Routines for the engine's unit tests, at fixed addresses so that a test can
   start one by setting PC. Every exception without a routine of its own stops
   the core on a BKPT in its handler, where the test reads IPSR and the fault
   status. Scratch RAM: 0x20000000 (counters), stack at 0x20100000. */
    .syntax unified
    .thumb
    .section .vectors, "ax"

    .global _start
    .word 0x20100000
    .word _start
    .rept 14
    .word stop_in_handler
    .endr
    .word irq0_handler          /* IRQ0: counts, then acknowledges on the bus */
    .rept 15
    .word stop_in_handler
    .endr

    .org 0x100
    .thumb_func
stop_in_handler:
    bkpt #0x10

    .org 0x140
    .thumb_func
irq0_handler:
    ldr r0, =0x20000000
    ldr r1, [r0]
    adds r1, #1
    str r1, [r0]
    ldr r0, =0x40000000         /* the test bus drops the line on this write */
    str r1, [r0]
    bx lr
    .ltorg

    /* 0x200: a counted loop: 1 + 2 * 100 instructions, then BKPT #1. */
    .org 0x200
    .thumb_func
_start:
count_loop:
    movs r0, #100
1:  subs r0, #1
    bne 1b
    bkpt #1

    /* 0x240: spins for ever. */
    .org 0x240
    .thumb_func
spin:
    b spin

    /* 0x260: enables IRQ0 and sleeps in a WFI loop. */
    .org 0x260
    .thumb_func
sleep_with_irq0:
    ldr r0, =0xE000E100
    movs r1, #1
    str r1, [r0]
    cpsie i
1:  wfi
    b 1b
    .ltorg

    /* 0x2a0: load from r1 into r0, then BKPT #2; the ISB takes an imprecise
       fault of the load before the BKPT. */
    .org 0x2a0
    .thumb_func
load_r1:
    ldr r0, [r1]
    isb
    bkpt #2

    /* 0x2c0: store r0 to r1, then BKPT #2. */
    .org 0x2c0
    .thumb_func
store_r1:
    str r0, [r1]
    bkpt #2

    /* 0x2d0: store r0 to r1, load r0 from r2, then BKPT #2. */
    .org 0x2d0
    .thumb_func
store_then_load:
    str r0, [r1]
    ldr r0, [r2]
    bkpt #2

    /* 0x2e0: an undefined instruction. */
    .org 0x2e0
    .thumb_func
undefined:
    udf #0

    /* 0x300: SysTick with reload r2 and control r3, then WFI until it fires. */
    .org 0x300
    .thumb_func
systick_sleep:
    ldr r1, =0xE000E010
    str r2, [r1, #4]
    movs r0, #0
    str r0, [r1, #8]
    str r3, [r1]
    cpsie i
1:  wfi
    b 1b
    .ltorg

    /* 0x340: calls code in RAM at 0x20001000, rewrites its first instruction
       to "movs r0, #42" and calls it again: r5 holds the first result. */
    .org 0x340
    .thumb_func
self_modify:
    ldr r4, =0x20001001
    blx r4
    mov r5, r0
    ldr r1, =0x20001000
    movw r2, #0x202a
    strh r2, [r1]
    dsb
    isb
    blx r4
    bkpt #2
    .ltorg

    /* 0x380: semihosting: SYS_WRITE0 of the string, then SYS_EXIT_EXTENDED with 7. */
    .org 0x380
    .thumb_func
semihosting_hello:
    movs r0, #4
    adr r1, hello
    bkpt #0xab
    movs r0, #0x20
    adr r1, exit_block
    bkpt #0xab
    b .
    .align 2
exit_block:
    .word 0x20026
    .word 7
hello:
    .asciz "hello\n"

    /* 0x400: leaves privilege, then reads the NVIC: the SCS refuses it. */
    .org 0x400
    .thumb_func
unprivileged_scs:
    movs r0, #1
    msr control, r0
    isb
    ldr r1, =0xE000E100
    ldr r0, [r1]
    nop
    nop
    b .
    .ltorg

    /* 0x440: SEV sets the event register, so the first WFE returns at once;
       the second one sleeps. */
    .org 0x440
    .thumb_func
send_event:
    sev
    wfe
    movs r0, #1
    wfe
    movs r0, #2
    bkpt #2

    /* 0x480: an exclusive load from r1 between additions to r2; an unaligned
       r1 faults in the middle of the block. */
    .org 0x480
    .thumb_func
unaligned_exclusive:
    adds r2, #1
    adds r2, #1
    ldrex r0, [r1]
    adds r2, #1
    bkpt #2

    /* 0x4c0: three rounds of a critical section under BASEPRI 0x40; the
       last makes PendSV pending in it, which the fall of BASEPRI lets in
       before the SUBS. The earlier rounds leave the code decoded and
       chained; the ISB ends the block of the store, so the fall of BASEPRI
       comes in another. */
    .org 0x4c0
    .thumb_func
masked_pend:
    ldr r0, =0xE000ED04
    movs r1, #0
    movs r4, #3
1:  cmp r4, #1
    bne 2f
    ldr r1, =0x10000000
2:  movs r2, #0x40
    msr basepri, r2
    str r1, [r0]
    isb
    movs r2, #0
    msr basepri, r2
    subs r4, #1
    bne 1b
    bkpt #3
    .ltorg

    /* 0x500: three rounds of masks written from where the test runs it
       (unprivileged: the writes are ignored) and read back into r3 and r5. */
    .org 0x500
    .thumb_func
masks_written:
    movs r4, #3
1:  movs r2, #0x40
    msr basepri, r2
    movs r2, #1
    msr primask, r2
    cpsid i
    mrs r3, basepri
    mrs r5, primask
    subs r4, #1
    bne 1b
    bkpt #3
