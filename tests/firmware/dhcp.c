/* The Ethernet controller reaches the host's user-mode network: a small
   driver for the controller sends a DHCP discover and request and takes the
   offered lease. */
#include "board.h"
#include "check.h"
#include "ethernet.h"

#include <stdio.h>
#include <string.h>

int main(void) {
    static uint8_t frame[400];
    uint8_t offered[4] = {0}, server[4] = {0}, leased[4] = {0};
    ethernet_init();
    check(ethernet_send(frame, dhcp_message(frame, DHCP_DISCOVER, 0, 0)), "the discover is sent");
    check(dhcp_reply(DHCP_OFFER, offered, server), "an offer comes back");
    check(ethernet_send(frame, dhcp_message(frame, DHCP_REQUEST, offered, server)), "the request is sent");
    check(dhcp_reply(DHCP_ACK, leased, server), "the lease is acknowledged");
    printf("lease: %u.%u.%u.%u from %u.%u.%u.%u\n", leased[0], leased[1], leased[2], leased[3], server[0], server[1],
           server[2], server[3]);
    check(memcmp(offered, leased, 4) == 0 && leased[0] == 172 && leased[1] == 20 && leased[2] == 51,
          "the leased address is the offered one, in the user-mode subnet");
    return check_summary("dhcp");
}
