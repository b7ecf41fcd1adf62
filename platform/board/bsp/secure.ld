/* A Secure image on its own: code and constants in the code SRAM's Secure
   alias, data, heap and stack in the data SRAM's Secure alias. */
MEMORY
{
  CODE (rx) : ORIGIN = 0x10000000, LENGTH = 4M
  RAM (rwx) : ORIGIN = 0x30000000, LENGTH = 4M
}

INCLUDE sections.ld
