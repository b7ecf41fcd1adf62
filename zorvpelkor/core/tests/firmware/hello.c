/* Prints through the bus-attached device and through semihosting, then exits
   with status 7. */
#include "platform.h"

#include <stdio.h>

int main(void) {
    device_print("hello through the device\n");
    printf("hello through semihosting\n");
    return 7;
}
