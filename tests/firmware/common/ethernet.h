/* The board's Ethernet controller for test firmware: a small polling driver,
   a DHCP client and the IPv4 framing the user-mode network tests share. */
#pragma once

#include <stdint.h>

extern uint8_t mac[6];

void ethernet_init(void);
/* Sends a frame padded to an even length; 0 when no packet memory came. */
int ethernet_send(const uint8_t* frame, unsigned length);
/* The next received frame's length, or 0 when none came in time. */
unsigned ethernet_receive(uint8_t* frame, unsigned size);
/* The Internet checksum of the bytes. */
uint16_t checksum16(const uint8_t* data, unsigned length);

/* DHCP message types. */
enum { DHCP_DISCOVER = 1, DHCP_OFFER = 2, DHCP_REQUEST = 3, DHCP_ACK = 5 };
/* A broadcast DHCP message of the type, asking for the address from the
   server when they are given, and for the netmask, router, DNS servers and
   domain search list; returns the frame's length. */
unsigned dhcp_message(uint8_t* frame, uint8_t type, const uint8_t* requested, const uint8_t* server);
/* Waits for the reply of the type to our transaction; fills the offered
   address and the server's identifier, and dhcp_options. 1 when it came. */
int dhcp_reply(uint8_t type, uint8_t* address, uint8_t* server);

/* The DNS server and the domain search list (as encoded on the wire) of the
   last DHCP reply that named them. */
struct dhcp_options {
    uint8_t dns[4];
    uint8_t search[255];
    unsigned search_length;
};
extern struct dhcp_options dhcp_options;

/* The board on the network: its leased address, the gateway (the DHCP
   server) and the gateway's hardware address once ARP has found it. */
extern uint8_t ip_address[4], gateway[4], gateway_mac[6];

/* Takes a lease: discover, offer, request, acknowledgement. 1 when leased. */
int dhcp_lease(void);
/* Asks the gateway for its hardware address. 1 when it answered. */
int resolve_gateway(void);
/* Starts a frame to the gateway's hardware address. */
void ethernet_header(uint8_t* frame, uint16_t type);
/* Writes an IPv4 header from our address to the destination into the frame;
   returns the payload's start. */
uint8_t* ip_header(uint8_t* frame, uint8_t protocol, const uint8_t* destination, unsigned payload);
/* Receives into the frame until an IPv4 frame of the protocol comes; its
   payload and length, or 0. */
uint8_t* receive_ip(uint8_t* frame, unsigned size, uint8_t protocol, unsigned* length);
/* Sends a UDP datagram from our port to the destination's port. */
void udp_send(const uint8_t* destination, unsigned ownPort, unsigned port, const void* data, unsigned length);
