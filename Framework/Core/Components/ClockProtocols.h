// Port classes of the clock, timer and scheduler-thread protocols.
#pragma once

#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/PeerConnector.h"
#include "Framework/Core/Components/Port.h"

#include <cstdint>

namespace kq {
struct SchedulerThreadParameters;
namespace v1_scheduler {
class FrequencySource;
}
}

class protocol_ClockRateControl
{
public:
    virtual ~protocol_ClockRateControl() {}
    virtual void set(unsigned int a1, unsigned int a2) = 0;
    virtual void set64(uint64_t a1, uint64_t a2) = 0;
};

class protocol_ClockSignal
{
public:
    virtual ~protocol_ClockSignal() {}
    virtual void setClock(kq::v1_scheduler::FrequencySource* a1) = 0;
    virtual kq::v1_scheduler::FrequencySource* getClock() = 0;
    virtual double rateInHz() = 0;
    virtual uint64_t currentTicks() = 0;
};

class protocol_TimerCallback
{
public:
    virtual ~protocol_TimerCallback() {}
    virtual unsigned int signal() = 0;
};

class protocol_TimerCallback64
{
public:
    virtual ~protocol_TimerCallback64() {}
    virtual uint64_t signal() = 0;
};

class protocol_TimerControl
{
public:
    virtual ~protocol_TimerControl() {}
    virtual void cancel() = 0;
    virtual void set(unsigned int a1) = 0;
    virtual bool isSet() = 0;
    virtual unsigned int remaining() = 0;
};

class protocol_TimerControl64
{
public:
    virtual ~protocol_TimerControl64() {}
    virtual void cancel() = 0;
    virtual void set(uint64_t a1) = 0;
    virtual bool isSet() = 0;
    virtual uint64_t remaining() = 0;
};

class protocol_SchedulerThreadControl
{
public:
    virtual ~protocol_SchedulerThreadControl() {}
    virtual void waitTicks(uint64_t a1) = 0;
    virtual void setupThread(unsigned int a1, void* a2, const kq::SchedulerThreadParameters* a3) = 0;
    virtual void threadProc(unsigned int a1, void* a2) = 0;
};

class protocol_SchedulerThreadEventControl
{
public:
    virtual ~protocol_SchedulerThreadEventControl() {}
    virtual void wait() = 0;
    virtual void notify() = 0;
};

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class ClockRateControl_89;

class protocol_ClockRateControl__Implementation : public protocol_ClockRateControl
{
public:
    explicit protocol_ClockRateControl__Implementation(ClockRateControl_89* port) : port(port) {}
    void set(unsigned int a1, unsigned int a2) override;
    void set64(uint64_t a1, uint64_t a2) override;

private:
    ClockRateControl_89* port;
};

class ClockRateControl_89 : public kq::Port
{
public:
    kq::PeerConnector<void(unsigned int, unsigned int)> set;
    kq::PeerConnector<void(uint64_t, uint64_t)> set64;
    protocol_ClockRateControl__Implementation protocol{this};

    ClockRateControl_89()
    {
        addBehaviour("set", &set);
        addBehaviour("set64", &set64);
    }
};

inline void protocol_ClockRateControl__Implementation::set(unsigned int a1, unsigned int a2)
{
    port->set(a1, a2);
}

inline void protocol_ClockRateControl__Implementation::set64(uint64_t a1, uint64_t a2)
{
    port->set64(a1, a2);
}

class ClockSignal_89;

class protocol_ClockSignal__Implementation : public protocol_ClockSignal
{
public:
    explicit protocol_ClockSignal__Implementation(ClockSignal_89* port) : port(port) {}
    void setClock(kq::v1_scheduler::FrequencySource* a1) override;
    kq::v1_scheduler::FrequencySource* getClock() override;
    double rateInHz() override;
    uint64_t currentTicks() override;

private:
    ClockSignal_89* port;
};

class ClockSignal_89 : public kq::Port
{
public:
    kq::PeerConnector<void(kq::v1_scheduler::FrequencySource*)> setClock;
    kq::PeerConnector<kq::v1_scheduler::FrequencySource*()> getClock;
    kq::PeerConnector<double()> rateInHz;
    kq::PeerConnector<uint64_t()> currentTicks;
    protocol_ClockSignal__Implementation protocol{this};

    ClockSignal_89()
    {
        addBehaviour("setClock", &setClock);
        addBehaviour("getClock", &getClock);
        addBehaviour("rateInHz", &rateInHz);
        addBehaviour("currentTicks", &currentTicks);
    }
};

inline void protocol_ClockSignal__Implementation::setClock(kq::v1_scheduler::FrequencySource* a1)
{
    port->setClock(a1);
}

inline kq::v1_scheduler::FrequencySource* protocol_ClockSignal__Implementation::getClock()
{
    return port->getClock();
}

inline double protocol_ClockSignal__Implementation::rateInHz()
{
    return port->rateInHz();
}

inline uint64_t protocol_ClockSignal__Implementation::currentTicks()
{
    return port->currentTicks();
}

class TimerCallback_89;

class protocol_TimerCallback__Implementation : public protocol_TimerCallback
{
public:
    explicit protocol_TimerCallback__Implementation(TimerCallback_89* port) : port(port) {}
    unsigned int signal() override;

private:
    TimerCallback_89* port;
};

class TimerCallback_89 : public kq::Port
{
public:
    kq::PeerConnector<unsigned int()> signal;
    protocol_TimerCallback__Implementation protocol{this};

    TimerCallback_89()
    {
        addBehaviour("signal", &signal);
    }
};

inline unsigned int protocol_TimerCallback__Implementation::signal()
{
    return port->signal();
}

class TimerCallback64_89;

class protocol_TimerCallback64__Implementation : public protocol_TimerCallback64
{
public:
    explicit protocol_TimerCallback64__Implementation(TimerCallback64_89* port) : port(port) {}
    uint64_t signal() override;

private:
    TimerCallback64_89* port;
};

class TimerCallback64_89 : public kq::Port
{
public:
    kq::PeerConnector<uint64_t()> signal;
    protocol_TimerCallback64__Implementation protocol{this};

    TimerCallback64_89()
    {
        addBehaviour("signal", &signal);
    }
};

inline uint64_t protocol_TimerCallback64__Implementation::signal()
{
    return port->signal();
}

class TimerControl_89;

class protocol_TimerControl__Implementation : public protocol_TimerControl
{
public:
    explicit protocol_TimerControl__Implementation(TimerControl_89* port) : port(port) {}
    void cancel() override;
    void set(unsigned int a1) override;
    bool isSet() override;
    unsigned int remaining() override;

private:
    TimerControl_89* port;
};

class TimerControl_89 : public kq::Port
{
public:
    kq::SlaveConnector<void()> cancel;
    kq::SlaveConnector<void(unsigned int)> set;
    kq::SlaveConnector<bool()> isSet;
    kq::SlaveConnector<unsigned int()> remaining;
    protocol_TimerControl__Implementation protocol{this};

    TimerControl_89()
    {
        addBehaviour("cancel", &cancel);
        addBehaviour("set", &set);
        addBehaviour("isSet", &isSet);
        addBehaviour("remaining", &remaining);
    }
};

inline void protocol_TimerControl__Implementation::cancel()
{
    port->cancel();
}

inline void protocol_TimerControl__Implementation::set(unsigned int a1)
{
    port->set(a1);
}

inline bool protocol_TimerControl__Implementation::isSet()
{
    return port->isSet();
}

inline unsigned int protocol_TimerControl__Implementation::remaining()
{
    return port->remaining();
}

class TimerControl64_89;

class protocol_TimerControl64__Implementation : public protocol_TimerControl64
{
public:
    explicit protocol_TimerControl64__Implementation(TimerControl64_89* port) : port(port) {}
    void cancel() override;
    void set(uint64_t a1) override;
    bool isSet() override;
    uint64_t remaining() override;

private:
    TimerControl64_89* port;
};

class TimerControl64_89 : public kq::Port
{
public:
    kq::SlaveConnector<void()> cancel;
    kq::SlaveConnector<void(uint64_t)> set;
    kq::SlaveConnector<bool()> isSet;
    kq::SlaveConnector<uint64_t()> remaining;
    protocol_TimerControl64__Implementation protocol{this};

    TimerControl64_89()
    {
        addBehaviour("cancel", &cancel);
        addBehaviour("set", &set);
        addBehaviour("isSet", &isSet);
        addBehaviour("remaining", &remaining);
    }
};

inline void protocol_TimerControl64__Implementation::cancel()
{
    port->cancel();
}

inline void protocol_TimerControl64__Implementation::set(uint64_t a1)
{
    port->set(a1);
}

inline bool protocol_TimerControl64__Implementation::isSet()
{
    return port->isSet();
}

inline uint64_t protocol_TimerControl64__Implementation::remaining()
{
    return port->remaining();
}

class SchedulerThreadControl_89;

class protocol_SchedulerThreadControl__Implementation : public protocol_SchedulerThreadControl
{
public:
    explicit protocol_SchedulerThreadControl__Implementation(SchedulerThreadControl_89* port) : port(port) {}
    void waitTicks(uint64_t a1) override;
    void setupThread(unsigned int a1, void* a2, const kq::SchedulerThreadParameters* a3) override;
    void threadProc(unsigned int a1, void* a2) override;

private:
    SchedulerThreadControl_89* port;
};

class SchedulerThreadControl_89 : public kq::Port
{
public:
    kq::SlaveConnector<void(uint64_t)> waitTicks;
    kq::SlaveConnector<void(unsigned int, void*, const kq::SchedulerThreadParameters*)> setupThread;
    kq::MasterConnector<void(unsigned int, void*)> threadProc;
    protocol_SchedulerThreadControl__Implementation protocol{this};

    SchedulerThreadControl_89()
    {
        addBehaviour("waitTicks", &waitTicks);
        addBehaviour("setupThread", &setupThread);
        addBehaviour("threadProc", &threadProc);
    }
};

inline void protocol_SchedulerThreadControl__Implementation::waitTicks(uint64_t a1)
{
    port->waitTicks(a1);
}

inline void protocol_SchedulerThreadControl__Implementation::setupThread(unsigned int a1, void* a2, const kq::SchedulerThreadParameters* a3)
{
    port->setupThread(a1, a2, a3);
}

inline void protocol_SchedulerThreadControl__Implementation::threadProc(unsigned int a1, void* a2)
{
    port->threadProc(a1, a2);
}

class SchedulerThreadEventControl_89;

class protocol_SchedulerThreadEventControl__Implementation : public protocol_SchedulerThreadEventControl
{
public:
    explicit protocol_SchedulerThreadEventControl__Implementation(SchedulerThreadEventControl_89* port) : port(port) {}
    void wait() override;
    void notify() override;

private:
    SchedulerThreadEventControl_89* port;
};

class SchedulerThreadEventControl_89 : public kq::Port
{
public:
    kq::SlaveConnector<void()> wait;
    kq::SlaveConnector<void()> notify;
    protocol_SchedulerThreadEventControl__Implementation protocol{this};

    SchedulerThreadEventControl_89()
    {
        addBehaviour("wait", &wait);
        addBehaviour("notify", &notify);
    }
};

inline void protocol_SchedulerThreadEventControl__Implementation::wait()
{
    port->wait();
}

inline void protocol_SchedulerThreadEventControl__Implementation::notify()
{
    port->notify();
}
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
