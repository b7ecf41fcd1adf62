/* The C library's host services through semihosting: files, the console,
   time, the command line and the exit status. Ends with status 42 when every
   check passes, so that the run also proves the status reaches the host. */
#include "check.h"
#include "scs.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define SYS_RENAME 0x0F
#define SYS_TICKFREQ 0x31

static const char* const kFile = "pelkor-semihosting.tmp";
static const char* const kRenamed = "pelkor-semihosting-renamed.tmp";

static void files(void) {
    FILE* out = fopen(kFile, "wb");
    check(out != NULL, "fopen for writing");
    if (!out)
        return;
    check(!isatty(fileno(out)), "a file is no terminal");
    check(fprintf(out, "line one\nline two\n") == 18, "fprintf to a file");
    check(fclose(out) == 0, "fclose");

    FILE* in = fopen(kFile, "rb");
    check(in != NULL, "fopen for reading");
    if (!in)
        return;
    check(fseek(in, 0, SEEK_END) == 0 && ftell(in) == 18, "the file is 18 bytes long");
    char text[32] = {0};
    check(fseek(in, 5, SEEK_SET) == 0 && fread(text, 1, sizeof text - 1, in) == 13, "read from an offset");
    check(strcmp(text, "one\nline two\n") == 0, "the data read back");
    fclose(in);

    /* The C library's rename() is link() and unlink(), which semihosting
       lacks: call SYS_RENAME directly. */
    const uint32_t names[4] = {(uint32_t)kFile, strlen(kFile), (uint32_t)kRenamed, strlen(kRenamed)};
    check(semihost(SYS_RENAME, (uint32_t)names) == 0, "rename");
    check(fopen(kFile, "rb") == NULL && errno == ENOENT, "the old name is gone: ENOENT");
    check(remove(kRenamed) == 0, "remove");
    check(remove(kRenamed) != 0, "removing twice fails");
}

int main(int argc, char** argv) {
    const char* image = argc > 0 ? argv[0] : "";
    const size_t length = strlen(image);
    check(length >= 15 && strcmp(image + length - 15, "semihosting.elf") == 0, "argv[0] is the image");

    check(isatty(1) && isatty(2), "stdout and stderr are terminals");
    fprintf(stderr, "this line goes to stderr\n");

    files();

    check(system("echo should not run") == -1, "system() is refused");

    check(semihost(SYS_TICKFREQ, 0) == 25000000u, "ticks at the core clock's 25 MHz");
    const clock_t before = clock();
    for (volatile int i = 0; i < 200000; ++i) {
    }
    const clock_t after = clock();
    check(after > before, "clock() advances with the simulated time");
    check(time(NULL) > 1600000000, "time() is the host's");

    char* block = malloc(256 * 1024);
    check(block != NULL, "malloc from the heap after the image");
    free(block);

    return check_summary("semihosting") ? 1 : 42;
}
