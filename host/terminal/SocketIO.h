// A single-client TCP server on a thread of its own: it listens on the first
// free port at or above a start port, serves one client at a time and moves
// bytes between that client and two byte rings whose other ends belong to
// the simulation. A newer client replaces the current one.
#pragma once

#include "Framework/Core/Os/HostSockets.h"
#include "host/terminal/ByteRing.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kq {

class SocketIO
{
public:
    // What the server tells its owner, on the server's thread.
    class EventHandler
    {
    public:
        virtual ~EventHandler() {}
        // Right after a client was accepted, before any data moves.
        virtual void connected(int client) {}
        // Before the client socket is closed.
        virtual void disconnected() {}
        // How many of the (possibly rewritten) bytes go on.
        virtual uint32_t receiveFilter(uint8_t* data, uint32_t count) { return count; }
        // Writes the bytes to send for a chunk into wire, which has room for
        // twice the count; how many were written.
        virtual uint32_t transmitFilter(const uint8_t* data, uint32_t count, uint8_t* wire);
    };

    SocketIO(const std::string& name, uint32_t ringSize);
    ~SocketIO();

    // The address to listen on, in network byte order: the loopback address
    // unless the owner sets another before the loop starts.
    void setListenAddress(in_addr_t address) { listenAddress = address; }
    in_addr_t getListenAddress() const { return listenAddress; }
    void setStartPort(uint16_t port) { startPort = port; }
    uint16_t getStartPort() const { return startPort; }
    void setQuiet(bool on) { quiet = on; }
    // Null restores the built-in handler.
    void setHandler(EventHandler* handler);
    // Told on the server's thread, before the loop starts, whenever received
    // bytes go into the receive ring: once before they show there and once
    // after.
    void setReceiveListener(std::function<void()> listener) { receiveListener = std::move(listener); }
    // 0 before listening.
    uint32_t getPort() const { return port.load(std::memory_order_acquire); }
    bool isConnected() const { return client.load(std::memory_order_acquire) != -1; }

    // Any thread; the loop's current wait ends at once.
    void stop()
    {
        stopFlag.store(true, std::memory_order_release);
        wake.set();
    }
    bool stopRequested() const { return stopFlag.load(std::memory_order_acquire); }
    // Waits up to the time for the client to become readable; a stop ends
    // the wait at once. True when the client is readable.
    bool waitForClient(int client, int milliseconds);
    // Listens on the first port of the range that it can listen on; false
    // when there is none, which it says once, and the loop tries again a
    // second later.
    bool listen();
    // The loop, until stopped.
    void run();

    // Client to simulation, and simulation to client.
    ByteRing receiveRing;
    ByteRing transmitRing;

private:
    void acceptStep(int milliseconds);
    // Returns after the time or at once when stopped.
    void waitForStop(int milliseconds);
    void closeClient();
    void serviceStep();

    std::string name;
    EventHandler builtinHandler;
    std::atomic<EventHandler*> handler{&builtinHandler};
    std::function<void()> receiveListener;
    int listenSocket = -1;
    std::atomic<uint32_t> port{0};
    in_addr_t listenAddress = htonl(INADDR_LOOPBACK);
    uint16_t startPort = 0;
    std::atomic<bool> stopFlag{false};
    net::WakeEvent wake;
    std::atomic<int> client{-1};
    bool quiet = false;
    bool noPortReported = false;
    // Filtered bytes taken from the transmit ring and not yet sent; the next
    // client gets them when this one goes away.
    std::unique_ptr<uint8_t[]> wire;
    uint32_t wireStart = 0;
    uint32_t wireEnd = 0;
};

} // namespace kq
