/* The Secure image of a Secure and Non-secure pair. */
INCLUDE pair_memory.ld
REGION_ALIAS("CODE", SECURE_CODE);
REGION_ALIAS("RAM", SECURE_RAM);

SECTIONS
{
  .gnu.sgstubs : { . = ALIGN(32); *(.gnu.sgstubs*) . = ALIGN(32); } > SECURE_VENEERS
}

INCLUDE sections.ld
