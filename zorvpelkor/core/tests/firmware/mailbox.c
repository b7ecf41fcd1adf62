/* Waits for the debugger to write a non-zero word into the mailbox and exits
   with it as the status. */
#include "platform.h"

int main(void) {
    MAILBOX = 0;
    while (MAILBOX == 0) {
    }
    return (int)MAILBOX;
}
