#pragma once

// A test master that takes part in the DVM network: it records the messages
// that reach it and broadcasts its own.

#include "Framework/Core/Components/Component.h"
#include "pv/DVMMessage.h"
#include "pv/pvbusmaster_t.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cache_test {

class DvmMaster : public kq::Component, public pv::pvbusmaster_t::device_if
{
public:
    explicit DvmMaster(const std::string& name) : kq::Component(name, nullptr)
    {
        port.init(0, "pvbus_m", this, nullptr, this, false);
        port.initialiseDVM();
    }
    void aceSnoopRequest(uint32_t, ACE::SnoopRequest*, void*) override {}
    void debugACESnoopRequest(uint32_t, ACE::SnoopRequest*, void*) override {}
    bool handleDVMMessage(uint32_t, DVM::Message* message) override
    {
        received.push_back(message->type);
        return true;
    }
    DVM::error_response_t send(DVM::Message& message) { return port.getDVMNode()->broadcast(&message, nullptr); }

    pv::pvbusmaster_t port;
    std::vector<int32_t> received;
};

} // namespace cache_test
