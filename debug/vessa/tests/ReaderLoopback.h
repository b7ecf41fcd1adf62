// The frame reader fed by hand: a connected pair of sockets on loopback whose
// accepted end holds the bytes a test places in its receive buffer as if the
// peer had sent them, and a connection that keeps what the reader hands on.
#pragma once

#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/transport/VessaTcpSocket.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vessa_test {

class MessageSink : public vessa::r0master::VessaConnectionInterface, public vessa::r0master::VessaInterface
{
public:
    uint64_t registerChannel(vessa::r0master::VessaInterface*) override { return 1; }
    void unregisterChannel(uint64_t) override {}
    int32_t processAsyncMessages(bool) override { return 0; }
    vessa::r0master::VessaInterface* getVessaInterface() override { return this; }
    void wakeThread(uint32_t) override {}
    // The reader's tests send from any caller.
    bool isInstanceOfChannel(uint64_t, uint64_t) override { return true; }
    void vessaHandleMessage(const uint64_t* message) override
    {
        EXPECT_EQ(0xEu, message[0] >> 60);
        ++messages;
    }
    void* obtainInterface(uint64_t, uint64_t) override { return nullptr; }

    size_t messages = 0;
};

class Loopback
{
public:
    Loopback()
    {
        listener.create();
        listener.bindAndListen(7400, 7499, false);
        client.create();
        client.connect("127.0.0.1", listener.getLocalPort(), 1000);
        for (int i = 0; i < 100 && !accepted; ++i)
            accepted.reset(listener.accept());
        accepted->makeNonBlocking();
    }

    vessa::VessaLogger logger{"loopback"};
    vessa::impl::VessaTcpSocket listener{&logger, 0};
    vessa::impl::VessaTcpSocket client{&logger, 0};
    std::unique_ptr<vessa::impl::VessaTcpSocket> accepted;
};

} // namespace vessa_test
