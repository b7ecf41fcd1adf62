/* The Secure image: code at 0, veneers in the Non-secure-callable region,
   data and stack in Secure RAM, everything loaded where it runs. */
ENTRY(secure_start)
MEMORY
{
  CODE (rx)    : ORIGIN = 0x00000000, LENGTH = 0x1F000
  VENEERS (rx) : ORIGIN = 0x0001F000, LENGTH = 0x1000
  RAM (rwx)    : ORIGIN = 0x20000000, LENGTH = 0x200000
}
SECTIONS
{
  .text : { KEEP(*(.vectors)) *(.text .text.*) *(.rodata .rodata.*) } > CODE
  .gnu.sgstubs : { . = ALIGN(32); *(.gnu.sgstubs*) . = ALIGN(32); } > VENEERS
  .data : { *(.data .data.*) } > RAM
  .bss (NOLOAD) : { *(.bss .bss.* COMMON) } > RAM
  __stack = ORIGIN(RAM) + LENGTH(RAM);
}
