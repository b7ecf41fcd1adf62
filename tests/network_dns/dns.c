/* The board resolves names through the user-mode network: the lease names
   the gateway as DNS server and a domain search list; a short name completed
   with the first search domain gets the responder's address, and a name it
   does not know gets NXDOMAIN. */
#include "board.h"
#include "check.h"
#include "ethernet.h"

#include <stdio.h>
#include <string.h>

/* What the test's responder answers for the short name in the search domain. */
static const uint8_t known_address[4] = {127, 42, 0, 7};

enum { DNS_PORT = 53, OWN_PORT = 40053, TYPE_A = 1, CLASS_IN = 1, NXDOMAIN = 3 };

static uint8_t frame[1536];

/* The length of the first name of the search list, its final zero label
   included; 0 when the list holds none. The first name is never compressed. */
static unsigned first_search_name(void) {
    unsigned at = 0;
    while (at < dhcp_options.search_length) {
        const uint8_t label = dhcp_options.search[at];
        if (label == 0)
            return at + 1;
        if (label & 0xC0)
            return 0;
        at += 1u + label;
    }
    return 0;
}

static void print_name(const uint8_t* name) {
    for (const uint8_t* label = name; *label; label += 1u + *label)
        printf("%s%.*s", label == name ? "" : ".", *label, (const char*)label + 1);
}

/* A query for the A record of the label in the first search domain; its length. */
static unsigned dns_query(uint8_t* query, uint16_t id, const char* label) {
    const unsigned labelLength = (unsigned)strlen(label);
    const unsigned domainLength = first_search_name();
    memset(query, 0, 12);
    query[0] = (uint8_t)(id >> 8);
    query[1] = (uint8_t)id;
    query[2] = 0x01; /* recursion desired */
    query[5] = 1;    /* one question */
    uint8_t* name = query + 12;
    name[0] = (uint8_t)labelLength;
    memcpy(name + 1, label, labelLength);
    memcpy(name + 1 + labelLength, dhcp_options.search, domainLength);
    uint8_t* tail = name + 1 + labelLength + domainLength;
    if (domainLength == 0)
        *tail++ = 0;
    tail[0] = 0;
    tail[1] = TYPE_A;
    tail[2] = 0;
    tail[3] = CLASS_IN;
    return (unsigned)(tail + 4 - query);
}

/* Skips a name, compressed or not; the position after it. */
static unsigned skip_name(const uint8_t* message, unsigned at, unsigned length) {
    while (at < length) {
        const uint8_t label = message[at];
        if (label == 0)
            return at + 1;
        if ((label & 0xC0) == 0xC0)
            return at + 2;
        at += 1u + label;
    }
    return length;
}

/* Sends the query to the lease's DNS server; its answer (from that server,
   with the query's id) and the answer's length, or 0. */
static const uint8_t* dns_ask(const uint8_t* query, unsigned length, unsigned* answerLength) {
    udp_send(dhcp_options.dns, OWN_PORT, DNS_PORT, query, length);
    for (int attempt = 0; attempt < 8; ++attempt) {
        unsigned size = 0;
        const uint8_t* udp = receive_ip(frame, sizeof frame, 17, &size);
        if (!udp)
            return 0;
        const uint8_t* source = frame + 14 + 12;
        if (size < 8 + 12 || memcmp(source, dhcp_options.dns, 4) || ((unsigned)udp[0] << 8 | udp[1]) != DNS_PORT ||
            ((unsigned)udp[2] << 8 | udp[3]) != OWN_PORT || udp[8] != query[0] || udp[9] != query[1])
            continue;
        *answerLength = size - 8;
        return udp + 8;
    }
    return 0;
}

/* The response code of the answer, and the address of its first A record
   (zeros when it has none). -1 when no answer came. */
static int resolve(uint16_t id, const char* label, uint8_t* resolved) {
    static uint8_t query[300];
    unsigned length = 0;
    const uint8_t* answer = dns_ask(query, dns_query(query, id, label), &length);
    memset(resolved, 0, 4);
    if (!answer || !(answer[2] & 0x80))
        return -1;
    const unsigned questions = (unsigned)answer[4] << 8 | answer[5];
    const unsigned records = (unsigned)answer[6] << 8 | answer[7];
    unsigned at = 12;
    for (unsigned i = 0; i < questions; ++i)
        at = skip_name(answer, at, length) + 4;
    for (unsigned i = 0; i < records && at < length; ++i) {
        at = skip_name(answer, at, length);
        if (at + 10 > length)
            break;
        const unsigned type = (unsigned)answer[at] << 8 | answer[at + 1];
        const unsigned dataLength = (unsigned)answer[at + 8] << 8 | answer[at + 9];
        at += 10;
        if (type == TYPE_A && dataLength == 4 && at + 4 <= length) {
            memcpy(resolved, answer + at, 4);
            break;
        }
        at += dataLength;
    }
    return answer[3] & 0x0F;
}

int main(void) {
    ethernet_init();
    check(dhcp_lease(), "the board has its lease");
    check(!memcmp(dhcp_options.dns, gateway, 4), "the lease names the gateway as DNS server");
    const unsigned domain = first_search_name();
    check(domain > 1, "the lease names a search domain");
    printf("search domain: ");
    print_name(dhcp_options.search);
    printf("\n");
    check(resolve_gateway(), "the gateway answers ARP");

    uint8_t resolved[4];
    const int known = resolve(0x4B01, "gx9", resolved);
    printf("gx9: response code %d, address %u.%u.%u.%u\n", known, resolved[0], resolved[1], resolved[2],
           resolved[3]);
    check(known == 0 && !memcmp(resolved, known_address, 4), "the name in the search domain resolves");
    const int unknown = resolve(0x4B02, "nowhere", resolved);
    printf("nowhere: response code %d\n", unknown);
    check(unknown == NXDOMAIN, "an unknown name gets NXDOMAIN");
    return check_summary("dns");
}
