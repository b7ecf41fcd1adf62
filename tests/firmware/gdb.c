/* The firmware that gdb debugs in the tests and the README, built without
   optimisation so that its lines, frames and locals are as written: five
   rounds through two functions, a word written and read each round, a loop,
   a spin through a function (where a conditional breakpoint stops as often
   as asked) that runs until a debugger ends it, and an exit status a
   debugger may set. */
#include "board.h"

volatile uint32_t gdb_counter;
volatile uint32_t gdb_watched;
volatile uint32_t gdb_ticks;
/* A debugger sets it before a run it interrupts, and clears it to go on. */
volatile uint32_t gdb_spin;
volatile int gdb_exit_code;
/* A megabyte of constants, for loads of a large image. */
const uint8_t gdb_bulk[GDB_BULK_BYTES] = {1};

static uint32_t square(uint32_t value)
{
    uint32_t result = value * value;
    return result;
}

static uint32_t add_round(uint32_t round)
{
    uint32_t squared = square(round);
    gdb_counter += squared;
    return gdb_counter;
}

static void tick(uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        gdb_ticks = i;
}

static void spin_once(void)
{
    ++gdb_ticks;
}

int main(void)
{
    uint32_t total = 0;
    for (uint32_t round = 1; round <= 5; ++round) {
        total = add_round(round);
        gdb_watched = total;
    }
    uint32_t seen = gdb_watched;
    /* Read as the board holds it: the image ends up in the run. */
    tick(seen + *(const volatile uint8_t*)&gdb_bulk[0]);
    while (gdb_spin)
        spin_once();
    return gdb_exit_code;
}
