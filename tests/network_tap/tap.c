/* The board's Ethernet on a TAP interface of the host. The board sends two
   frames of a test EtherType to the whole link, a short one that names the
   board's address and a full-size one carrying a pattern; after each it
   waits for the host's answer addressed to it and tells over UART0 what
   came. The exit status is 0 when both answers came as expected. */
#include "board.h"
#include "ethernet.h"

#include <stdio.h>
#include <string.h>

#define TEST_TYPE 0x88B5u
#define FULL_FRAME 1514u

static uint8_t frame[1536];

/* The address as text, "xx:xx:xx:xx:xx:xx" (18 bytes with its end). */
static void mac_text(char* text, const uint8_t* address) {
    snprintf(text, 18, "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1], address[2], address[3], address[4],
             address[5]);
}

/* The board's byte i of the full-size frame's payload, and the host's. */
static uint8_t board_pattern(unsigned i) { return (uint8_t)(i * 7u + 1u); }
static uint8_t host_pattern(unsigned i) { return (uint8_t)(i * 11u + 3u); }

/* Sends the frame, its payload already in place, to every station. */
static void send_to_all(unsigned length) {
    memset(frame, 0xFF, 6);
    memcpy(frame + 6, mac, 6);
    frame[12] = (uint8_t)(TEST_TYPE >> 8);
    frame[13] = (uint8_t)TEST_TYPE;
    ethernet_send(frame, length);
}

/* The next frame of the test EtherType addressed to the board, skipping
   whatever else the host's side sends (its kernel announces itself on the
   link); its length, or 0 once the link has been quiet for a long while. */
static unsigned await_answer(void) {
    for (unsigned quiet = 0; quiet < 12;) {
        const unsigned length = ethernet_receive(frame, sizeof frame);
        if (!length)
            ++quiet;
        else if (length >= 14 && (unsigned)(frame[12] << 8 | frame[13]) == TEST_TYPE && !memcmp(frame, mac, 6))
            return length;
    }
    return 0;
}

/* "answer N: L bytes from <address>", or "answer N: none"; 1 when it came. */
static int report_answer(unsigned number, unsigned length) {
    char line[64];
    if (!length) {
        snprintf(line, sizeof line, "answer %u: none\n", number);
        console_puts(line);
        return 0;
    }
    char sender[18];
    mac_text(sender, frame + 6);
    snprintf(line, sizeof line, "answer %u: %u bytes from %s", number, length, sender);
    console_puts(line);
    return 1;
}

/* The board says who it is; the host's answer is text, printed as it came. */
static int greeting(void) {
    char address[18];
    mac_text(address, mac);
    memset(frame + 14, 0, 46);
    snprintf((char*)frame + 14, 46, "hello from %s", address);
    send_to_all(60);
    const unsigned length = await_answer();
    if (!report_answer(1, length))
        return 0;
    console_puts(": ");
    for (unsigned i = 14; i < length; ++i)
        console_putc((char)frame[i]);
    console_putc('\n');
    return 1;
}

/* A full-size frame each way, every byte of both payloads in place. */
static int full_size(void) {
    for (unsigned i = 0; i < FULL_FRAME - 14; ++i)
        frame[14 + i] = board_pattern(i);
    send_to_all(FULL_FRAME);
    const unsigned length = await_answer();
    if (!report_answer(2, length))
        return 0;
    unsigned broken = 0;
    while (14 + broken < length && frame[14 + broken] == host_pattern(broken))
        ++broken;
    if (length == FULL_FRAME && 14 + broken == length) {
        console_puts(", pattern intact\n");
        return 1;
    }
    char line[48];
    snprintf(line, sizeof line, ", pattern broken at payload byte %u\n", broken);
    console_puts(line);
    return 0;
}

int main(void) {
    console_init();
    ethernet_init();
    const int answered = greeting() && full_size();
    console_flush();
    semihost_exit(answered ? 0 : 1);
}
