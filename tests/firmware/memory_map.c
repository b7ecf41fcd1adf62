/* The board's own memory map (platform type 0), seen from the processor:
   each memory through every alias, the peripheral region at both of its
   addresses, and a bus fault at every hole between the windows. */
#include "board.h"
#include "check.h"

#include <stdio.h>

static const uint32_t ssram1[] = {0x00300000u, 0x00700000u, 0x10300000u, 0x10700000u};
static const uint32_t ssram2[] = {0x20100000u, 0x20500000u, 0x30100000u, 0x30500000u};

/* The first and, where it differs, a last word of each hole. */
static const uint32_t holes[] = {
    0x00800000u, 0x0FFFFFFCu, 0x10800000u, 0x1FFFFFFCu, 0x20800000u, 0x20FFFFFCu, 0x23000000u, 0x2FFFFFFCu,
    0x30800000u, 0x3FFFFFFCu, 0x41140000u, 0x48006FFCu, 0x48008000u, 0x4FFFFFFCu, 0x51140000u, 0x58006FFCu,
    0x5800C000u, 0x5FFFFFFCu, 0x61000000u, 0x80000000u, 0xDFFFFFFCu,
};

/* Offsets in the peripheral region that no peripheral answers, the Drusk
   dual timer's window among them: it is open only on the Drusk variant. */
static const uint32_t peripheralHoles[] = {
    0x003000u, 0x007000u, 0x009000u, 0x00FFFCu, 0x014000u, 0x017FFCu, 0x01A000u, 0x01EFFCu, 0x020000u,
    0x025000u, 0x027FFCu, 0x029000u, 0x02EFFCu, 0x030000u, 0x113FFCu, 0x114000u, 0x115000u, 0x1FFFFCu,
    0x300000u, 0xFFFFFCu,
};

int main(void) {
    busfaults_catch();

    check(same_memory(ssram1, 4, 0x5511A5A5u), "ssram1 is seen through all four of its windows");
    check(same_memory(ssram2, 4, 0x5522A5A5u), "ssram2 is seen through all four of its windows");
    write_word(0x21000100u, 0x11111111u);
    write_word(0x22000100u, 0x22222222u);
    check(read_word(0x21000100u) == 0x11111111u && read_word(0x22000100u) == 0x22222222u,
          "PSRAM and the extra PSRAM keep their own addresses");
    write_word(0x60000000u, 0x600DF00Du);
    write_word(0x60FFFFFCu, 0x0DDF00D5u);
    check(read_word(0x60000000u) == 0x600DF00Du && read_word(0x60FFFFFCu) == 0x0DDF00D5u, "PSRAM_VK spans 16 MiB");

    /* UART0's control register and identification through both windows. */
    write_word(0x40004008u, UART_CTRL_TX);
    check(read_word(0x50004008u) == UART_CTRL_TX, "the peripheral region is seen at 0x40000000 and 0x50000000");
    check((read_word(0x40004FE0u) & 0xFF) == 0x21 && (read_word(0x50004FE0u) & 0xFF) == 0x21,
          "UART0 identifies itself in both windows");
    uint32_t value;
    check(probe_read(0x40200000u, &value) == 0, "the Ethernet controller answers at 0x40200000");
    check(probe_read(0x58007000u, &value) == 0 && probe_read(0x5800BFFCu, &value) == 0 &&
              probe_read(0x48007000u, &value) == 0,
          "the secure control block's two windows answer");

    int holesFault = 1;
    for (unsigned i = 0; i < sizeof holes / sizeof holes[0]; ++i)
        holesFault &= faults_at(holes[i]);
    check(holesFault, "every hole of the map is a bus fault");
    int peripheralHolesFault = 1;
    for (unsigned i = 0; i < sizeof peripheralHoles / sizeof peripheralHoles[0]; ++i)
        peripheralHolesFault &= faults_at(0x40000000u + peripheralHoles[i]) & faults_at(0x50000000u + peripheralHoles[i]);
    check(peripheralHolesFault, "every hole of the peripheral region is a bus fault, in both windows");
    return check_summary("memory_map");
}
