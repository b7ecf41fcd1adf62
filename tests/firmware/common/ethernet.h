/* The board's Ethernet controller for test firmware: a small polling driver
   and a DHCP client. */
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
   server when they are given; returns the frame's length. */
unsigned dhcp_message(uint8_t* frame, uint8_t type, const uint8_t* requested, const uint8_t* server);
/* Waits for the reply of the type to our transaction; fills the offered
   address and the server's identifier. 1 when it came. */
int dhcp_reply(uint8_t type, uint8_t* address, uint8_t* server);
