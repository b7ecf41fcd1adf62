@ A known number of instructions, with no C library around it:
@ 2 to set up, 1000 rounds of a 3-instruction loop, 6 to check and exit
@ (the semihosting BKPT included): 3008 in all. The exit status is 0 when
@ the loop computed 3000.
    .syntax unified
    .thumb

    .section .vectors, "a"
    .word __stack
    .word _start

    .text
    .thumb_func
    .global _start
_start:
    movs r0, #0
    ldr r1, =1000
1:  adds r0, r0, #3
    subs r1, r1, #1
    bne 1b
    ldr r2, =3000
    subs r0, r0, r2
    ldr r1, =exit_block
    str r0, [r1, #4]
    movs r0, #0x20              @ SYS_EXIT_EXTENDED
    bkpt 0xab
    .pool

    .data
exit_block:
    .word 0x20026               @ ADP_Stopped_ApplicationExit
    .word 0                     @ the exit status
