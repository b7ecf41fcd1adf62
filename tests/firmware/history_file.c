/* A host file read and then written over through semihosting, for the run's
   history to replay: a replay from before the read reads what the first run
   read, not what the run wrote later. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

volatile char file_read[8];
volatile uint32_t spin;

static void compute(void) {
    for (uint32_t i = 0; i < 200000u; ++i)
        spin += i;
}

int main(void) {
    compute();
    FILE* in = fopen("data.txt", "r");
    if (in) {
        char text[8] = {0};
        fread(text, 1, 4, in);
        fclose(in);
        memcpy((char*)file_read, text, sizeof text);
    }
    compute();
    FILE* out = fopen("data.txt", "w");
    if (out) {
        fputs("LATE", out);
        fclose(out);
    }
    compute();
    return 0;
}
