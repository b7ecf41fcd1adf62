/* The Non-secure image: code and data in the Non-secure halves. */
ENTRY(nonsecure_start)
MEMORY
{
  CODE (rx) : ORIGIN = 0x00200000, LENGTH = 0x200000
  RAM (rwx) : ORIGIN = 0x20200000, LENGTH = 0x200000
}
SECTIONS
{
  .text : { KEEP(*(.vectors)) *(.text .text.*) *(.rodata .rodata.*) } > CODE
  .data : { *(.data .data.*) } > RAM
  .bss (NOLOAD) : { *(.bss .bss.* COMMON) } > RAM
  __stack = ORIGIN(RAM) + LENGTH(RAM);
}
