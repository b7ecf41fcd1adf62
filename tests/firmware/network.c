/* The board on the user-mode network beyond DHCP: the gateway answers ARP and
   ping, a UDP datagram to an echo server on the host's loopback comes back,
   and so do the bytes sent over a TCP connection to another; then the board
   serves a connection that the host makes to a forwarded port. The test
   tells the two servers' ports through UART0, each as a line of digits. */
#include "board.h"
#include "check.h"
#include "ethernet.h"

#include <stdio.h>
#include <string.h>

static uint8_t frame[1536];

/* The longest character time there is (BaudDiv holds 8 bits): 10 x 255
   cycles of the 25 MHz clock, 102 us, some quanta of the processor at the
   test's quantum of 25 us, so that no digit comes before the previous one
   was read. */
static unsigned read_port(void) {
    UART_BAUDDIV(UART0_BASE) = 255;
    UART_CTRL(UART0_BASE) = UART_CTRL_RX;
    unsigned port = 0;
    for (;;) {
        while (!(UART_STATE(UART0_BASE) & UART_STATE_RXFULL)) {
        }
        char c = (char)UART_DATA(UART0_BASE);
        if (c < '0' || c > '9')
            return port;
        port = port * 10 + (unsigned)(c - '0');
    }
}

static int ping_gateway(void) {
    ethernet_header(frame, 0x0800);
    uint8_t* icmp = ip_header(frame, 1, gateway, 16);
    memset(icmp, 0, 16);
    icmp[0] = 8;
    icmp[5] = 1;
    icmp[7] = 1;
    memcpy(icmp + 8, "pingpong", 8);
    const uint16_t sum = checksum16(icmp, 16);
    icmp[2] = (uint8_t)(sum >> 8);
    icmp[3] = (uint8_t)sum;
    ethernet_send(frame, 14 + 20 + 16);
    unsigned length = 0;
    uint8_t* reply = receive_ip(frame, sizeof frame, 1, &length);
    return reply && length >= 16 && reply[0] == 0 && !memcmp(reply + 8, "pingpong", 8);
}

static const uint8_t loopback[4] = {127, 0, 0, 1};

static int udp_echo(unsigned port) {
    const char message[] = "hello from the board";
    const unsigned payload = sizeof message - 1;
    udp_send(loopback, 0x3039, port, message, payload);
    unsigned length = 0;
    uint8_t* reply = receive_ip(frame, sizeof frame, 17, &length);
    return reply && length >= 8 + payload && !memcmp(reply + 8, message, payload);
}

/* The TCP pseudo-header's sum with the segment's, as the checksum. */
static uint16_t tcp_checksum(const uint8_t* destination, const uint8_t* segment, unsigned length) {
    static uint8_t buffer[12 + 1500];
    memcpy(buffer, ip_address, 4);
    memcpy(buffer + 4, destination, 4);
    buffer[8] = 0;
    buffer[9] = 6;
    buffer[10] = (uint8_t)(length >> 8);
    buffer[11] = (uint8_t)length;
    memcpy(buffer + 12, segment, length);
    if (length & 1)
        buffer[12 + length++] = 0;
    return checksum16(buffer, 12 + length);
}

static void put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = (uint8_t)(value >> (24 - 8 * i));
}

static uint32_t get32(const uint8_t* at) {
    return (uint32_t)at[0] << 24 | (uint32_t)at[1] << 16 | (uint32_t)at[2] << 8 | at[3];
}

enum { TCP_FIN = 0x01, TCP_SYN = 0x02, TCP_PSH = 0x08, TCP_ACK = 0x10 };

/* A TCP segment from our port to the peer's. */
static void tcp_send(const uint8_t* peer, unsigned ownPort, unsigned port, uint8_t flags, uint32_t seq, uint32_t ack,
                     const uint8_t* data, unsigned length) {
    ethernet_header(frame, 0x0800);
    uint8_t* tcp = ip_header(frame, 6, peer, 20 + length);
    memset(tcp, 0, 20);
    tcp[0] = (uint8_t)(ownPort >> 8);
    tcp[1] = (uint8_t)ownPort;
    tcp[2] = (uint8_t)(port >> 8);
    tcp[3] = (uint8_t)port;
    put32(tcp + 4, seq);
    put32(tcp + 8, ack);
    tcp[12] = 5 << 4;
    tcp[13] = flags;
    tcp[14] = 0x10;
    memcpy(tcp + 20, data, length);
    const uint16_t sum = tcp_checksum(peer, tcp, 20 + length);
    tcp[16] = (uint8_t)(sum >> 8);
    tcp[17] = (uint8_t)sum;
    ethernet_send(frame, 14 + 20 + 20 + length);
}

static int tcp_echo(unsigned port) {
    static const uint8_t message[] = "hello over TCP";
    const unsigned length = sizeof message - 1;
    tcp_send(loopback, 40000, port, TCP_SYN, 1000, 0, 0, 0);
    unsigned size = 0;
    uint8_t* tcp = receive_ip(frame, sizeof frame, 6, &size);
    if (!tcp || size < 20 || (tcp[13] & (TCP_SYN | TCP_ACK)) != (TCP_SYN | TCP_ACK))
        return 0;
    const uint32_t serverSeq = get32(tcp + 4) + 1;
    tcp_send(loopback, 40000, port, TCP_ACK | TCP_PSH, 1001, serverSeq, message, length);
    for (int segment = 0; segment < 8; ++segment) {
        tcp = receive_ip(frame, sizeof frame, 6, &size);
        if (!tcp)
            return 0;
        const unsigned offset = (tcp[12] >> 4) * 4u;
        if (size >= offset + length && !memcmp(tcp + offset, message, length)) {
            tcp_send(loopback, 40000, port, TCP_ACK | TCP_FIN, 1001 + length, serverSeq + length, 0, 0);
            return 1;
        }
    }
    return 0;
}

/* Waits for the peer to acknowledge our FIN: only then has the host taken
   every byte before it, and the program may end without losing them. */
static int await_fin_acknowledged(unsigned port, uint32_t finEnd) {
    for (int segment = 0; segment < 16; ++segment) {
        unsigned size = 0;
        const uint8_t* tcp = receive_ip(frame, sizeof frame, 6, &size);
        if (!tcp || size < 20)
            return 0;
        if (((unsigned)tcp[2] << 8 | tcp[3]) == port && (tcp[13] & TCP_ACK) && get32(tcp + 8) == finEnd)
            return 1;
    }
    return 0;
}

/* Serves one connection on the port, forwarded from the host: what arrives
   goes back. */
static int tcp_serve(unsigned port) {
    static uint8_t peer[4];
    static uint8_t data[64];
    unsigned peerPort = 0;
    uint32_t ack = 0;
    for (int segment = 0; segment < 16; ++segment) {
        unsigned size = 0;
        uint8_t* tcp = receive_ip(frame, sizeof frame, 6, &size);
        if (!tcp || size < 20)
            return 0;
        if (((unsigned)tcp[2] << 8 | tcp[3]) != port)
            continue;
        memcpy(peer, frame + 14 + 12, 4);
        peerPort = (unsigned)tcp[0] << 8 | tcp[1];
        const uint32_t seq = get32(tcp + 4);
        const unsigned offset = (tcp[12] >> 4) * 4u;
        const unsigned length = size - offset;
        if (tcp[13] & TCP_SYN) {
            ack = seq + 1;
            tcp_send(peer, port, peerPort, TCP_SYN | TCP_ACK, 5000, ack, 0, 0);
        } else if (length > 0 && length <= sizeof data) {
            memcpy(data, tcp + offset, length);
            ack = seq + length;
            tcp_send(peer, port, peerPort, TCP_ACK | TCP_PSH, 5001, ack, data, length);
            tcp_send(peer, port, peerPort, TCP_ACK | TCP_FIN, 5001 + length, ack, 0, 0);
            return await_fin_acknowledged(port, 5001 + length + 1);
        }
    }
    return 0;
}

int main(void) {
    const unsigned port = read_port();
    const unsigned tcpPort = read_port();
    ethernet_init();
    check(dhcp_lease(), "the board has its lease");
    check(resolve_gateway(), "the gateway answers ARP");
    check(ping_gateway(), "the gateway answers ping");
    check(udp_echo(port), "a datagram to a loopback echo server comes back");
    check(tcp_echo(tcpPort), "bytes sent over TCP to a loopback echo server come back");
    console_init();
    console_puts("serving port 7\n");
    check(tcp_serve(7), "a connection to the forwarded port is served");
    return check_summary("network");
}
