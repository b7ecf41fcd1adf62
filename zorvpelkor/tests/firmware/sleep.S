@ Sleeps with every interrupt source off: nothing can ever wake the core.
    .syntax unified
    .thumb

    .section .vectors, "a"
    .word __stack
    .word _start

    .text
    .thumb_func
    .global _start
_start:
    wfi
    b _start
