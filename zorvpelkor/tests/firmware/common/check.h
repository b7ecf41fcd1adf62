/* Firmware self-checks: one line per check, and the exit status counts the failures. */
#pragma once

#include <stdio.h>

static int check_failures;

static inline void check(int ok, const char* what) {
    printf("%s %s\n", ok ? "PASS" : "FAIL", what);
    if (!ok)
        ++check_failures;
}

static inline int check_summary(const char* name) {
    printf("%s: %s\n", name, check_failures ? "FAILED" : "all checks passed");
    return check_failures;
}
