/* A greeting and a few computed lines through semihosting. */
#include <stdint.h>
#include <stdio.h>

static uint32_t fibonacci(unsigned n) {
    uint32_t a = 0, b = 1;
    while (n--) {
        const uint32_t next = a + b;
        a = b;
        b = next;
    }
    return a;
}

static uint32_t crc32(const char* text) {
    uint32_t crc = 0xFFFFFFFFu;
    for (; *text; ++text) {
        crc ^= (uint8_t)*text;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1));
    }
    return ~crc;
}

int main(int argc, char** argv) {
    printf("Hello from the ZORV_GX9 core!\n");
    printf("image: %s\n", argc > 0 ? argv[0] : "?");

    printf("primes below 50:");
    for (int n = 2; n < 50; ++n) {
        int prime = 1;
        for (int d = 2; d * d <= n; ++d)
            prime &= n % d != 0;
        if (prime)
            printf(" %d", n);
    }
    printf("\n");

    printf("fibonacci(40) = %lu\n", (unsigned long)fibonacci(40));
    printf("crc32(\"123456789\") = 0x%08lx\n", (unsigned long)crc32("123456789"));
    return 0;
}
