/* The Non-secure image of a Secure and Non-secure pair. */
INCLUDE pair_memory.ld
REGION_ALIAS("CODE", NONSECURE_CODE);
REGION_ALIAS("RAM", NONSECURE_RAM);

INCLUDE sections.ld
