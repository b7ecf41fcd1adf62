// Port classes of the signal and value protocols: single lines and 32-bit
// or 64-bit values, with or without a readable state.
#pragma once

#include "Framework/Core/Components/Port.h"
#include "Framework/Core/Components/PeerConnector.h"
#include "Framework/Core/Components/Signal.h"

#include <cstdint>

class protocol_Signal
{
public:
    virtual ~protocol_Signal() {}
    virtual void setValue(kq::Signal::State a1) = 0;
};

class protocol_StateSignal
{
public:
    virtual ~protocol_StateSignal() {}
    virtual void setValue(kq::Signal::State a1) = 0;
    virtual kq::Signal::State getValue() = 0;
};

class protocol_Value
{
public:
    virtual ~protocol_Value() {}
    virtual void setValue(unsigned int a1) = 0;
};

class protocol_Value_64
{
public:
    virtual ~protocol_Value_64() {}
    virtual void setValue(uint64_t a1) = 0;
};

class protocol_ValueState
{
public:
    virtual ~protocol_ValueState() {}
    virtual void setValue(unsigned int a1) = 0;
    virtual unsigned int getValue() = 0;
};

class protocol_ValueState_64
{
public:
    virtual ~protocol_ValueState_64() {}
    virtual void setValue(uint64_t a1) = 0;
    virtual uint64_t getValue() = 0;
};

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Signal_89;

class protocol_Signal__Implementation : public protocol_Signal
{
public:
    explicit protocol_Signal__Implementation(Signal_89* port) : port(port) {}
    void setValue(kq::Signal::State a1) override;

private:
    Signal_89* port;
};

class Signal_89 : public kq::Port
{
public:
    kq::PeerConnector<void(kq::Signal::State)> setValue;
    protocol_Signal__Implementation protocol{this};

    Signal_89()
    {
        addBehaviour("setValue", &setValue);
        setProtocolId("ZORV::kq.Signal");
    }
};

inline void protocol_Signal__Implementation::setValue(kq::Signal::State a1)
{
    port->setValue(a1);
}

class StateSignal_89;

class protocol_StateSignal__Implementation : public protocol_StateSignal
{
public:
    explicit protocol_StateSignal__Implementation(StateSignal_89* port) : port(port) {}
    void setValue(kq::Signal::State a1) override;
    kq::Signal::State getValue() override;

private:
    StateSignal_89* port;
};

class StateSignal_89 : public kq::Port
{
public:
    kq::PeerConnector<void(kq::Signal::State)> setValue;
    kq::PeerConnector<kq::Signal::State()> getValue;
    protocol_StateSignal__Implementation protocol{this};

    StateSignal_89()
    {
        addBehaviour("setValue", &setValue);
        addBehaviour("getValue", &getValue);
        setProtocolId("ZORV::kq.StateSignal");
    }
};

inline void protocol_StateSignal__Implementation::setValue(kq::Signal::State a1)
{
    port->setValue(a1);
}

inline kq::Signal::State protocol_StateSignal__Implementation::getValue()
{
    return port->getValue();
}

class Value_89;

class protocol_Value__Implementation : public protocol_Value
{
public:
    explicit protocol_Value__Implementation(Value_89* port) : port(port) {}
    void setValue(unsigned int a1) override;

private:
    Value_89* port;
};

class Value_89 : public kq::Port
{
public:
    kq::PeerConnector<void(unsigned int)> setValue;
    protocol_Value__Implementation protocol{this};

    Value_89()
    {
        addBehaviour("setValue", &setValue);
        setValue.addDefaultBinding(kq::makeBinding<&Value_89::ignoreValue>(this));
    }

private:
    void ignoreValue(unsigned int a1) {}
};

inline void protocol_Value__Implementation::setValue(unsigned int a1)
{
    port->setValue(a1);
}

class Value_64_89;

class protocol_Value_64__Implementation : public protocol_Value_64
{
public:
    explicit protocol_Value_64__Implementation(Value_64_89* port) : port(port) {}
    void setValue(uint64_t a1) override;

private:
    Value_64_89* port;
};

class Value_64_89 : public kq::Port
{
public:
    kq::PeerConnector<void(uint64_t)> setValue;
    protocol_Value_64__Implementation protocol{this};

    Value_64_89()
    {
        addBehaviour("setValue", &setValue);
        setValue.addDefaultBinding(kq::makeBinding<&Value_64_89::ignoreValue>(this));
    }

private:
    void ignoreValue(uint64_t a1) {}
};

inline void protocol_Value_64__Implementation::setValue(uint64_t a1)
{
    port->setValue(a1);
}

class ValueState_89;

class protocol_ValueState__Implementation : public protocol_ValueState
{
public:
    explicit protocol_ValueState__Implementation(ValueState_89* port) : port(port) {}
    void setValue(unsigned int a1) override;
    unsigned int getValue() override;

private:
    ValueState_89* port;
};

class ValueState_89 : public kq::Port
{
public:
    kq::PeerConnector<void(unsigned int)> setValue;
    kq::PeerConnector<unsigned int()> getValue;
    protocol_ValueState__Implementation protocol{this};

    ValueState_89()
    {
        addBehaviour("setValue", &setValue);
        addBehaviour("getValue", &getValue);
    }
};

inline void protocol_ValueState__Implementation::setValue(unsigned int a1)
{
    port->setValue(a1);
}

inline unsigned int protocol_ValueState__Implementation::getValue()
{
    return port->getValue();
}

class ValueState_64_89;

class protocol_ValueState_64__Implementation : public protocol_ValueState_64
{
public:
    explicit protocol_ValueState_64__Implementation(ValueState_64_89* port) : port(port) {}
    void setValue(uint64_t a1) override;
    uint64_t getValue() override;

private:
    ValueState_64_89* port;
};

class ValueState_64_89 : public kq::Port
{
public:
    kq::PeerConnector<void(uint64_t)> setValue;
    kq::PeerConnector<uint64_t()> getValue;
    protocol_ValueState_64__Implementation protocol{this};

    ValueState_64_89()
    {
        addBehaviour("setValue", &setValue);
        addBehaviour("getValue", &getValue);
    }
};

inline void protocol_ValueState_64__Implementation::setValue(uint64_t a1)
{
    port->setValue(a1);
}

inline uint64_t protocol_ValueState_64__Implementation::getValue()
{
    return port->getValue();
}
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
