/* The Non-secure image: code 2 MiB into the first SSRAM and data at the start
   of the second, both through their Non-secure aliases. */
ENTRY(nonsecure_start)
MEMORY
{
  CODE (rx) : ORIGIN = 0x00200000, LENGTH = 0x10000
  RAM (rwx) : ORIGIN = 0x28000000, LENGTH = 0x10000
}
SECTIONS
{
  .text : { KEEP(*(.vectors)) *(.text .text.*) *(.rodata .rodata.*) } > CODE
  .data : { *(.data .data.*) } > RAM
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
