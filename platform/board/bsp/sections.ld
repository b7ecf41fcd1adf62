/* The sections of a program for the QXT_TKB2 board, placed in the regions
   CODE and RAM that the including script gives: the vector table first,
   code and constants in CODE, data, heap and stack in RAM. .data is loaded
   into CODE and copied by the start-up code. The stack takes the top
   __stack_size bytes of RAM (32 KiB unless the link defines it), the heap
   what lies between .bss and the stack. */
ENTRY(Reset_Handler)

SECTIONS
{
  .text :
  {
    KEEP(*(.vectors))
    *(.text .text.*)
    KEEP(*(.init))
    KEEP(*(.fini))
    *(.rodata .rodata.*)
    KEEP(*(.eh_frame))
  } > CODE

  .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } > CODE
  .ARM.exidx :
  {
    __exidx_start = .;
    *(.ARM.exidx* .gnu.linkonce.armexidx.*)
    __exidx_end = .;
  } > CODE

  .preinit_array :
  {
    PROVIDE_HIDDEN(__preinit_array_start = .);
    KEEP(*(.preinit_array))
    PROVIDE_HIDDEN(__preinit_array_end = .);
  } > CODE
  .init_array :
  {
    PROVIDE_HIDDEN(__init_array_start = .);
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    PROVIDE_HIDDEN(__init_array_end = .);
  } > CODE
  .fini_array :
  {
    PROVIDE_HIDDEN(__fini_array_start = .);
    KEEP(*(SORT(.fini_array.*)))
    KEEP(*(.fini_array))
    PROVIDE_HIDDEN(__fini_array_end = .);
  } > CODE

  .data :
  {
    . = ALIGN(4);
    __data_start = .;
    *(.data .data.*)
    . = ALIGN(4);
    __data_end = .;
  } > RAM AT > CODE
  __data_load = LOADADDR(.data);

  .bss (NOLOAD) :
  {
    . = ALIGN(4);
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(8);
    __bss_end = .;
  } > RAM

  __stack_size = DEFINED(__stack_size) ? __stack_size : 0x8000;
  __stack_top = ORIGIN(RAM) + LENGTH(RAM);
  __heap_start = __bss_end;
  __heap_limit = __stack_top - __stack_size;
  ASSERT(__heap_start <= __heap_limit, "the data and the stack do not fit in RAM")
  end = __heap_start;
}
