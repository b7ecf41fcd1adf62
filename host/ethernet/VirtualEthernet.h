// The link between an Ethernet controller model and a host bridge: frames in
// both directions over "sendToSlave" and "sendToMaster", and the 64-bit value
// ports through which the controller queries and drives the bridge's host
// side.
#pragma once

#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/PeerConnector.h"
#include "Framework/Core/Components/Port.h"

#include <cstdint>

// One frame, passed by pointer: the record and its bytes belong to the caller
// and are valid only during the call.
struct EthernetFrame
{
    EthernetFrame(const uint8_t* start, int32_t length)
        : data(start), length(length), destinationAddress(start), sourceAddress(start + 6), typeField(start + 12),
          frameCheckSequence(length >= 4 ? start + length - 4 : nullptr)
    {
    }

    const uint8_t* data;
    // Without a frame check sequence, as the sender hands it over.
    int32_t length;
    const uint8_t* destinationAddress;
    const uint8_t* sourceAddress;
    const uint8_t* typeField;
    const uint8_t* frameCheckSequence;
};

class VirtualEthernet : public kq::Port
{
public:
    // Controller to bridge.
    kq::SlaveConnector<void(const EthernetFrame*)> sendToSlave;
    // Bridge to controller.
    kq::MasterConnector<void(const EthernetFrame*)> sendToMaster;

    VirtualEthernet()
    {
        addBehaviour("sendToSlave", &sendToSlave);
        addBehaviour("sendToMaster", &sendToMaster);
    }
};

namespace kq {

// "setValue" of an unsigned 64-bit value; unbound, it does nothing.
class ValuePort64 : public Port
{
public:
    PeerConnector<void(uint64_t)> setValue;

    ValuePort64()
    {
        addBehaviour("setValue", &setValue);
        setValue.addDefaultBinding(makeBinding<&ValuePort64::ignoreValue>(this));
    }

private:
    void ignoreValue(uint64_t) {}
};

// Adds "getValue", without a default: callers test isUnbound() first.
class ValueStatePort64 : public ValuePort64
{
public:
    PeerConnector<uint64_t()> getValue;

    ValueStatePort64() { addBehaviour("getValue", &getValue); }
};

} // namespace kq
