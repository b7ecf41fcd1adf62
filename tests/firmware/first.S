/* Says so through semihosting at its first instruction, then ends the run:
   the start-up benchmark's mark of the first simulated instruction. */
    .syntax unified
    .thumb
    .section .vectors, "a"
    .word 0x20008000
    .word _start + 1

    .text
    .thumb_func
    .global _start
_start:
    movs r0, #0x04          /* SYS_WRITE0 */
    adr r1, message
    bkpt #0xab
    movs r0, #0x18          /* SYS_EXIT */
    ldr r1, =0x20026        /* ADP_Stopped_ApplicationExit */
    bkpt #0xab
    b .
    .align 2
message:
    .asciz "first instruction\n"
