/* The Secure image: code in the first SSRAM's Secure alias, the veneers in
   the window the SAU makes Non-secure callable, data and stack in the
   subsystem's first internal SRAM bank (Secure alias); everything is loaded
   where it runs. */
ENTRY(secure_start)
MEMORY
{
  CODE (rx)    : ORIGIN = 0x10000000, LENGTH = 0xF000
  VENEERS (rx) : ORIGIN = 0x1000F000, LENGTH = 0x1000
  RAM (rwx)    : ORIGIN = 0x30000000, LENGTH = 0x8000
}
SECTIONS
{
  .text : { KEEP(*(.vectors)) *(.text .text.*) *(.rodata .rodata.*) } > CODE
  .gnu.sgstubs : { . = ALIGN(32); *(.gnu.sgstubs*) . = ALIGN(32); } > VENEERS
  .data : { KEEP(*(.secret)) *(.data .data.*) } > RAM
  .bss (NOLOAD) :
  {
    . = ALIGN(4);
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } > RAM
  __stack = ORIGIN(RAM) + LENGTH(RAM);
}
