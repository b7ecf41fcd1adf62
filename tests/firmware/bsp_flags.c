/* A program of one's own built by the board support folder's Makefile with
   flags of its own, as a debug build is: the build number its -D gives, its
   header found only through its -I, and no optimisation from its -O0 after
   the Makefile's -O2. The board's own flags must stay, or it would not build
   or run on the board. Built first with other flags into the same folder, it
   shows that a change of flags alone builds the image again. */
#include "bsp_flags.h"
#include "qxt_tkb2.h"

#include <stdio.h>

int main(void) {
#ifdef __OPTIMIZE__
    const char* optimised = "yes";
#else
    const char* optimised = "no";
#endif
    printf("bsp_flags: build %d, optimised %s\n", BSP_FLAGS_BUILD, optimised);
    return 0;
}
