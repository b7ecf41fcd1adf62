#include "ethernet.h"

#include <string.h>

#define ETHERNET 0x40200000u
#define ETH_REG16(offset) (*(volatile uint16_t*)(ETHERNET + (offset)))
#define ETH_REG8(offset) (*(volatile uint8_t*)(ETHERNET + (offset)))

#define INT_RCV 0x01u
#define INT_ALLOC 0x08u
#define MMU_ALLOCATE 0x20u
#define MMU_REMOVE_RELEASE 0x80u
#define MMU_ENQUEUE 0xC0u
#define POINTER_RCV 0x8000u
#define POINTER_AUTO 0x4000u
#define POINTER_READ 0x2000u

uint8_t mac[6];
struct dhcp_options dhcp_options;
uint8_t ip_address[4], gateway[4], gateway_mac[6];

static void bank(unsigned number) { ETH_REG16(0xE) = (uint16_t)number; }

void ethernet_init(void) {
    bank(0);
    ETH_REG16(0x0) = 0x0001;  /* transmit enable */
    ETH_REG16(0x4) = 0x0100;  /* receive enable */
    bank(1);
    for (unsigned i = 0; i < 6; ++i)
        mac[i] = ETH_REG8(0x4 + i);
    ETH_REG16(0xC) = 0x0800;  /* release transmitted packets */
    bank(2);
}

/* Sends a frame padded to an even length. */
int ethernet_send(const uint8_t* frame, unsigned length) {
    ETH_REG16(0x0) = MMU_ALLOCATE;
    unsigned spin = 0;
    while (!(ETH_REG8(0xC) & INT_ALLOC))
        if (++spin > 1000000)
            return 0;
    ETH_REG8(0x2) = ETH_REG8(0x3);
    ETH_REG16(0x6) = POINTER_AUTO;
    const unsigned even = (length + 1) & ~1u;
    const unsigned count = even + 6;
    const uint8_t header[4] = {0, 0, (uint8_t)count, (uint8_t)(count >> 8)};
    for (unsigned i = 0; i < 4; ++i)
        ETH_REG8(0x8) = header[i];
    for (unsigned i = 0; i < even; ++i)
        ETH_REG8(0x8) = i < length ? frame[i] : 0;
    ETH_REG8(0x8) = 0;
    ETH_REG8(0x8) = 0;
    ETH_REG16(0x0) = MMU_ENQUEUE;
    return 1;
}

/* The next received frame, or 0 when none came in time. */
unsigned ethernet_receive(uint8_t* frame, unsigned size) {
    for (unsigned spin = 0; spin < 20000000u; ++spin) {
        if (!(ETH_REG8(0xC) & INT_RCV))
            continue;
        ETH_REG16(0x6) = POINTER_RCV | POINTER_AUTO | POINTER_READ;
        uint8_t header[4];
        for (unsigned i = 0; i < 4; ++i)
            header[i] = ETH_REG8(0x8);
        const uint16_t status = (uint16_t)(header[0] | header[1] << 8);
        const unsigned count = (header[2] | header[3] << 8) & 0x7FF;
        unsigned length = count - ((status & 0x1000) ? 5 : 6);
        if (length > size)
            length = size;
        for (unsigned i = 0; i < length; ++i)
            frame[i] = ETH_REG8(0x8);
        ETH_REG16(0x0) = MMU_REMOVE_RELEASE;
        return length;
    }
    return 0;
}

uint16_t checksum16(const uint8_t* data, unsigned length) {
    uint32_t sum = 0;
    for (unsigned i = 0; i + 1 < length; i += 2)
        sum += (uint32_t)(data[i] << 8 | data[i + 1]);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return (uint16_t)~sum;
}

#define XID 0x4B515442u

/* A broadcast DHCP message of the type, asking for the address from the
   server when they are given. */
unsigned dhcp_message(uint8_t* frame, uint8_t type, const uint8_t* requested, const uint8_t* server) {
    memset(frame, 0, 342);
    memset(frame, 0xFF, 6);
    memcpy(frame + 6, mac, 6);
    frame[12] = 0x08;
    uint8_t* ip = frame + 14;
    uint8_t* udp = ip + 20;
    uint8_t* bootp = udp + 8;
    bootp[0] = 1;
    bootp[1] = 1;
    bootp[2] = 6;
    for (unsigned i = 0; i < 4; ++i)
        bootp[4 + i] = (uint8_t)(XID >> (24 - 8 * i));
    bootp[10] = 0x80;
    memcpy(bootp + 28, mac, 6);
    uint8_t* option = bootp + 236;
    *option++ = 0x63;
    *option++ = 0x82;
    *option++ = 0x53;
    *option++ = 0x63;
    *option++ = 53;
    *option++ = 1;
    *option++ = type;
    if (requested) {
        *option++ = 50;
        *option++ = 4;
        memcpy(option, requested, 4);
        option += 4;
    }
    if (server) {
        *option++ = 54;
        *option++ = 4;
        memcpy(option, server, 4);
        option += 4;
    }
    static const uint8_t wanted[] = {55, 4, 1, 3, 6, 119};
    memcpy(option, wanted, sizeof wanted);
    option += sizeof wanted;
    *option++ = 255;
    const unsigned udpLength = (unsigned)(option - udp);
    udp[0] = 0;
    udp[1] = 68;
    udp[2] = 0;
    udp[3] = 67;
    udp[4] = (uint8_t)(udpLength >> 8);
    udp[5] = (uint8_t)udpLength;
    const unsigned total = udpLength + 20;
    ip[0] = 0x45;
    ip[2] = (uint8_t)(total >> 8);
    ip[3] = (uint8_t)total;
    ip[8] = 64;
    ip[9] = 17;
    memset(ip + 16, 0xFF, 4);
    const uint16_t sum = checksum16(ip, 20);
    ip[10] = (uint8_t)(sum >> 8);
    ip[11] = (uint8_t)sum;
    return 14 + total;
}

/* Waits for the reply of the type to our transaction; fills the offered
   address and the server's identifier. */
int dhcp_reply(uint8_t type, uint8_t* address, uint8_t* server) {
    static uint8_t frame[1536];
    for (int attempt = 0; attempt < 20; ++attempt) {
        unsigned length = ethernet_receive(frame, sizeof frame);
        if (length == 0)
            return 0;
        const uint8_t* bootp = frame + 14 + 20 + 8;
        if (length < 14 + 20 + 8 + 240 || frame[12] != 0x08 || frame[13] != 0 || frame[14 + 9] != 17 ||
            frame[14 + 22] != 0 || frame[14 + 23] != 68 || bootp[0] != 2)
            continue;
        if (((uint32_t)bootp[4] << 24 | bootp[5] << 16 | bootp[6] << 8 | bootp[7]) != XID)
            continue;
        int typeSeen = 0;
        const unsigned end = length - (14 + 20 + 8);
        for (unsigned at = 240; at + 1 < end && bootp[at] != 255;) {
            const uint8_t code = bootp[at], size = bootp[at + 1];
            if (code == 0) {
                ++at;
                continue;
            }
            if (at + 2u + size > end)
                break;
            if (code == 53 && bootp[at + 2] == type)
                typeSeen = 1;
            if (code == 54 && size == 4)
                memcpy(server, bootp + at + 2, 4);
            if (code == 6 && size >= 4)
                memcpy(dhcp_options.dns, bootp + at + 2, 4);
            if (code == 119) {
                memcpy(dhcp_options.search, bootp + at + 2, size);
                dhcp_options.search_length = size;
            }
            at += 2u + size;
        }
        if (!typeSeen)
            continue;
        memcpy(address, bootp + 16, 4);
        return 1;
    }
    return 0;
}

int dhcp_lease(void) {
    static uint8_t frame[400];
    uint8_t server[4] = {0};
    ethernet_send(frame, dhcp_message(frame, DHCP_DISCOVER, 0, 0));
    int leased = dhcp_reply(DHCP_OFFER, ip_address, server);
    ethernet_send(frame, dhcp_message(frame, DHCP_REQUEST, ip_address, server));
    leased &= dhcp_reply(DHCP_ACK, ip_address, server);
    memcpy(gateway, server, 4);
    return leased;
}

int resolve_gateway(void) {
    static uint8_t frame[1536];
    memset(frame, 0xFF, 6);
    memcpy(frame + 6, mac, 6);
    frame[12] = 0x08;
    frame[13] = 0x06;
    const uint8_t request[8] = {0, 1, 8, 0, 6, 4, 0, 1};
    memcpy(frame + 14, request, 8);
    memcpy(frame + 22, mac, 6);
    memcpy(frame + 28, ip_address, 4);
    memset(frame + 32, 0, 6);
    memcpy(frame + 38, gateway, 4);
    ethernet_send(frame, 42);
    for (int attempt = 0; attempt < 20; ++attempt) {
        unsigned size = ethernet_receive(frame, sizeof frame);
        if (size == 0)
            return 0;
        if (size >= 42 && frame[12] == 0x08 && frame[13] == 0x06 && frame[21] == 2 && !memcmp(frame + 28, gateway, 4)) {
            memcpy(gateway_mac, frame + 22, 6);
            return 1;
        }
    }
    return 0;
}

void ethernet_header(uint8_t* frame, uint16_t type) {
    memcpy(frame, gateway_mac, 6);
    memcpy(frame + 6, mac, 6);
    frame[12] = (uint8_t)(type >> 8);
    frame[13] = (uint8_t)type;
}

uint8_t* ip_header(uint8_t* frame, uint8_t protocol, const uint8_t* destination, unsigned payload) {
    uint8_t* ip = frame + 14;
    memset(ip, 0, 20);
    const unsigned total = 20 + payload;
    ip[0] = 0x45;
    ip[2] = (uint8_t)(total >> 8);
    ip[3] = (uint8_t)total;
    ip[8] = 64;
    ip[9] = protocol;
    memcpy(ip + 12, ip_address, 4);
    memcpy(ip + 16, destination, 4);
    const uint16_t sum = checksum16(ip, 20);
    ip[10] = (uint8_t)(sum >> 8);
    ip[11] = (uint8_t)sum;
    return ip + 20;
}

uint8_t* receive_ip(uint8_t* frame, unsigned size, uint8_t protocol, unsigned* length) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        unsigned received = ethernet_receive(frame, size);
        if (received == 0)
            return 0;
        if (received >= 34 && frame[12] == 0x08 && frame[13] == 0x00 && frame[14 + 9] == protocol) {
            *length = received - 34;
            return frame + 34;
        }
    }
    return 0;
}

void udp_send(const uint8_t* destination, unsigned ownPort, unsigned port, const void* data, unsigned length) {
    static uint8_t frame[1536];
    ethernet_header(frame, 0x0800);
    uint8_t* udp = ip_header(frame, 17, destination, 8 + length);
    udp[0] = (uint8_t)(ownPort >> 8);
    udp[1] = (uint8_t)ownPort;
    udp[2] = (uint8_t)(port >> 8);
    udp[3] = (uint8_t)port;
    udp[4] = (uint8_t)((8 + length) >> 8);
    udp[5] = (uint8_t)(8 + length);
    udp[6] = udp[7] = 0;
    memcpy(udp + 8, data, length);
    ethernet_send(frame, 14 + 20 + 8 + length);
}
