/* A Secure and a Non-secure image side by side: each takes the lower half of
   both SRAMs through their Secure aliases, the other the upper halves through
   their Non-secure aliases. The last 4 KiB of the Secure code hold its
   veneers, the entries that the Non-secure image may call. The Secure image
   reads the __tkb2_nonsecure_* and __tkb2_veneers_* symbols to tell the SAU
   and the board's gating. */
MEMORY
{
  SECURE_CODE (rx)    : ORIGIN = 0x10000000, LENGTH = 2M - 4K
  SECURE_VENEERS (rx) : ORIGIN = 0x101FF000, LENGTH = 4K
  SECURE_RAM (rwx)    : ORIGIN = 0x30000000, LENGTH = 2M
  NONSECURE_CODE (rx) : ORIGIN = 0x00200000, LENGTH = 2M
  NONSECURE_RAM (rwx) : ORIGIN = 0x20200000, LENGTH = 2M
}

__tkb2_nonsecure_code_start = ORIGIN(NONSECURE_CODE);
__tkb2_nonsecure_code_end = ORIGIN(NONSECURE_CODE) + LENGTH(NONSECURE_CODE);
__tkb2_nonsecure_ram_start = ORIGIN(NONSECURE_RAM);
__tkb2_nonsecure_ram_end = ORIGIN(NONSECURE_RAM) + LENGTH(NONSECURE_RAM);
__tkb2_veneers_start = ORIGIN(SECURE_VENEERS);
__tkb2_veneers_end = ORIGIN(SECURE_VENEERS) + LENGTH(SECURE_VENEERS);
