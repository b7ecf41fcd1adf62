// Port classes of the peripheral protocols: serial data, DMA requests,
// instruction counts and GUI polling.
#pragma once

#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/PeerConnector.h"
#include "Framework/Core/Components/Port.h"

#include <cstdint>

class protocol_InstructionCount
{
public:
    virtual ~protocol_InstructionCount() {}
    virtual uint64_t getValue() = 0;
    virtual unsigned int getRunState() = 0;
};

class protocol_TX718_DMAC_DmaPortProtocol
{
public:
    virtual ~protocol_TX718_DMAC_DmaPortProtocol() {}
    virtual void request(unsigned int a1) = 0;
    virtual void response(unsigned int a1) = 0;
};

class protocol_SerialData
{
public:
    virtual ~protocol_SerialData() {}
    virtual void dataTransmit(unsigned short a1) = 0;
    virtual unsigned short dataReceive() = 0;
    virtual void signalsSet(unsigned char a1) = 0;
    virtual unsigned char signalsGet() = 0;
};

class protocol_GUIPollCallback
{
public:
    virtual ~protocol_GUIPollCallback() {}
    virtual void gui_callback() = 0;
};

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class InstructionCount_89;

class protocol_InstructionCount__Implementation : public protocol_InstructionCount
{
public:
    explicit protocol_InstructionCount__Implementation(InstructionCount_89* port) : port(port) {}
    uint64_t getValue() override;
    unsigned int getRunState() override;

private:
    InstructionCount_89* port;
};

class InstructionCount_89 : public kq::Port
{
public:
    kq::MasterConnector<uint64_t()> getValue;
    kq::MasterConnector<unsigned int()> getRunState;
    protocol_InstructionCount__Implementation protocol{this};

    InstructionCount_89()
    {
        addBehaviour("getValue", &getValue);
        addBehaviour("getRunState", &getRunState);
    }
};

inline uint64_t protocol_InstructionCount__Implementation::getValue()
{
    return port->getValue();
}

inline unsigned int protocol_InstructionCount__Implementation::getRunState()
{
    return port->getRunState();
}

class TX718_DMAC_DmaPortProtocol_89;

class protocol_TX718_DMAC_DmaPortProtocol__Implementation : public protocol_TX718_DMAC_DmaPortProtocol
{
public:
    explicit protocol_TX718_DMAC_DmaPortProtocol__Implementation(TX718_DMAC_DmaPortProtocol_89* port) : port(port) {}
    void request(unsigned int a1) override;
    void response(unsigned int a1) override;

private:
    TX718_DMAC_DmaPortProtocol_89* port;
};

class TX718_DMAC_DmaPortProtocol_89 : public kq::Port
{
public:
    kq::SlaveConnector<void(unsigned int)> request;
    kq::MasterConnector<void(unsigned int)> response;
    protocol_TX718_DMAC_DmaPortProtocol__Implementation protocol{this};

    TX718_DMAC_DmaPortProtocol_89()
    {
        addBehaviour("request", &request);
        addBehaviour("response", &response);
    }
};

inline void protocol_TX718_DMAC_DmaPortProtocol__Implementation::request(unsigned int a1)
{
    port->request(a1);
}

inline void protocol_TX718_DMAC_DmaPortProtocol__Implementation::response(unsigned int a1)
{
    port->response(a1);
}

class SerialData_89;

class protocol_SerialData__Implementation : public protocol_SerialData
{
public:
    explicit protocol_SerialData__Implementation(SerialData_89* port) : port(port) {}
    void dataTransmit(unsigned short a1) override;
    unsigned short dataReceive() override;
    void signalsSet(unsigned char a1) override;
    unsigned char signalsGet() override;

private:
    SerialData_89* port;
};

class SerialData_89 : public kq::Port
{
public:
    kq::PeerConnector<void(unsigned short)> dataTransmit;
    kq::PeerConnector<unsigned short()> dataReceive;
    kq::PeerConnector<void(unsigned char)> signalsSet;
    kq::PeerConnector<unsigned char()> signalsGet;
    protocol_SerialData__Implementation protocol{this};

    SerialData_89()
    {
        addBehaviour("dataTransmit", &dataTransmit);
        addBehaviour("dataReceive", &dataReceive);
        addBehaviour("signalsSet", &signalsSet);
        addBehaviour("signalsGet", &signalsGet);
    }
};

inline void protocol_SerialData__Implementation::dataTransmit(unsigned short a1)
{
    port->dataTransmit(a1);
}

inline unsigned short protocol_SerialData__Implementation::dataReceive()
{
    return port->dataReceive();
}

inline void protocol_SerialData__Implementation::signalsSet(unsigned char a1)
{
    port->signalsSet(a1);
}

inline unsigned char protocol_SerialData__Implementation::signalsGet()
{
    return port->signalsGet();
}

class GUIPollCallback_89;

class protocol_GUIPollCallback__Implementation : public protocol_GUIPollCallback
{
public:
    explicit protocol_GUIPollCallback__Implementation(GUIPollCallback_89* port) : port(port) {}
    void gui_callback() override;

private:
    GUIPollCallback_89* port;
};

class GUIPollCallback_89 : public kq::Port
{
public:
    kq::SlaveConnector<void()> gui_callback;
    protocol_GUIPollCallback__Implementation protocol{this};

    GUIPollCallback_89()
    {
        addBehaviour("gui_callback", &gui_callback);
    }
};

inline void protocol_GUIPollCallback__Implementation::gui_callback()
{
    port->gui_callback();
}
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
