/* The board's map behind the secure subsystem (platform types 1 to 3): the
   SSRAMs through their protection controllers and aliases, the extra PSRAM up
   to its size, the expansion peripherals through their protection
   controllers, the Drusk dual timer only on the Drusk variant, and a bus
   fault at every hole. */
#include "board.h"
#include "check.h"

#include <stdio.h>

static const uint32_t ssram1[] = {0x00300000u, 0x00700000u, 0x10300000u, 0x10700000u};
static const uint32_t ssram2[] = {0x28100000u, 0x38100000u};
static const uint32_t ssram2High[] = {0x28300000u, 0x38300000u};

/* The first word after each window, and the windows that no row holds. */
static const uint32_t holes[] = {
    0x00800000u, 0x10800000u, 0x28400000u, 0x38400000u, 0x5800A000u, 0x80000000u, 0x60000000u,
    0x41140000u, 0xDFFFFFFCu,
    /* Expansion offsets that no peripheral answers. */
    0x40104000u, 0x40114000u, 0x4020E000u, 0x40203000u + 0x100000u, 0x40303000u, 0x40F00000u - 4,
};

int main(void) {
    busfaults_catch();
    check(same_memory(ssram1, 4, 0x5511A5A5u), "ssram1 is seen through all four of its windows");
    check(same_memory(ssram2, 2, 0x5522A5A5u) && same_memory(ssram2High, 2, 0x5533A5A5u),
          "ssram2 is seen through both of its windows");
    write_word(0x81000000u, 0x81818181u);
    write_word(0x82FFFFFCu, 0x82828282u);
    check(read_word(0x81000000u) == 0x81818181u && read_word(0x82FFFFFCu) == 0x82828282u,
          "the extra PSRAM holds its 32 MiB from 0x81000000");
    check((read_word(0x40200FE0u) & 0xFF) == 0x21 && (read_word(0x50200FE0u) & 0xFF) == 0x21,
          "UART0 identifies itself through the expansion region at 0x4 and 0x5");

    uint32_t value;
    const uint32_t druskFaults = probe_read(0x40113000u, &value);
#ifdef DRUSK
    check(druskFaults == 0, "the Drusk dual timer answers on the Drusk variant");
#else
    check(druskFaults == 1, "the Drusk dual timer's window is closed");
#endif

    int holesFault = 1;
    for (unsigned i = 0; i < sizeof holes / sizeof holes[0]; ++i)
        holesFault &= faults_at(holes[i]);
    holesFault &= faults_at(0x83000000u);
    check(holesFault, "every hole of the map is a bus fault");
    return check_summary("secure_map");
}
