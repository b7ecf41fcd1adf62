@ Ends at once with exit code 256, which an 8-bit exit status would turn into 0.
    .syntax unified
    .thumb

    .section .vectors, "a"
    .word __stack
    .word _start

    .text
    .thumb_func
    .global _start
_start:
    ldr r1, =exit_block
    movs r0, #0x20              @ SYS_EXIT_EXTENDED
    bkpt 0xab
    .pool
exit_block:
    .word 0x20026               @ ADP_Stopped_ApplicationExit
    .word 256                   @ the exit code
