// A pass-through bus component that reports every access and, when asked,
// every upstream snoop at its point of the bus as trace events. A bus mapper
// does the routing; while anyone listens to an access source the logger puts
// itself into the path of each access as the mapper's transaction
// intermediary, and otherwise stays out of it so that channels through it
// stay direct.
#pragma once

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Services/EventSource.h"
#include "pv/ACE.h"
#include "pv/Bus.h"
#include "pv/PVBusMapper.h"
#include "pv/RemapRequest.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qn {
class QEDIInterface;
}

namespace pv {

class PVBusLogger : public kq::Component, public RemapTransactionIntermediary
{
public:
    static constexpr size_t kMaxAccessData = 2048;
    static constexpr size_t kMaxSnoopData = 128;

    // An access source: a change of its enabled state makes the logger
    // decide again whether it stands in the access path.
    template <class... Fields>
    class access_source_t : public kq::EventSource<Fields...>
    {
    public:
        access_source_t(const std::string& name, const std::string& description)
            : kq::EventSource<Fields...>(name, description)
        {
        }
        void onEnabledChanged(bool) override
        {
            if (logger)
                logger->updateTracingState();
        }

        PVBusLogger* logger = nullptr;
    };

    // PADDR, ACCESS_SIZE, NUMBER_OF_BEATS, MASTER_ID, ATTR, ACE, RESPONSE,
    // USER_FLAGS, LATENCY, DATA.
    typedef access_source_t<uint64_t, uint8_t, uint16_t, uint32_t, uint32_t, uint8_t, uint8_t, uint32_t, uint32_t,
                            kq::size_and_pointer<kMaxAccessData>>
        trace_access_t;
    // PADDR, ACCESS_SIZE, NUMBER_OF_BEATS, MASTER_ID, ATTR, ACE, USER_FLAGS, DATA.
    typedef access_source_t<uint64_t, uint8_t, uint16_t, uint32_t, uint32_t, uint8_t, uint32_t,
                            kq::size_and_pointer<kMaxAccessData>>
        trace_pre_access_t;
    // PADDR, SIZE, NS, DOMAIN, ACE_OPERATION, FOR_ACE_OPERATION.
    typedef kq::EventSource<uint64_t, uint32_t, bool, uint8_t, uint8_t, uint8_t> trace_snoop_request_t;
    // The request's fields, then the five response bits and DATA.
    typedef kq::EventSource<uint64_t, uint32_t, bool, uint8_t, uint8_t, uint8_t, bool, bool, bool, bool, bool,
                            kq::size_and_pointer<kMaxSnoopData>>
        trace_snoop_response_t;

    PVBusLogger(const std::string& name, scx::SimulationContext* context, const kq::Params& params);
    ~PVBusLogger() override;

    void read(Tx_Result& result, uint64_t address, DownstreamRequest<AccessRead>& request,
              RemapContextTransactionGenerator& next) override;
    void write(Tx_Result& result, uint64_t address, DownstreamRequest<AccessWrite>& request,
               RemapContextTransactionGenerator& next) override;

    // Whether an access source wants events; a change voids every channel
    // and decision made through the mapper.
    void updateTracingState();
    bool isTracing() const { return tracingActive; }

    Bus pvbus_s;
    Bus pvbus_m;

private:
    uint32_t remap(RemapRequest& request);
    void handleSnoopRequest(ACE::SnoopRequest* request, bool debug);
    template <class Access>
    void trace(Tx_Result& result, uint64_t address, DownstreamRequest<Access>& request,
               RemapContextTransactionGenerator& next, trace_pre_access_t& before, trace_access_t& after);
    void fireSnoop(const ACE::SnoopRequest& request, bool response);

    PVBusMapperControl control;
    bool tracingActive = false;
    trace_access_t readAccess;
    trace_access_t writeAccess;
    trace_pre_access_t readAccessStart;
    trace_pre_access_t writeAccessStart;
    trace_snoop_request_t snoopRequest;
    trace_snoop_response_t snoopResponse;
    bool traceSnoops;
    bool traceDebug;
    std::unique_ptr<qn::QEDIInterface> debugView;
};

class PVBusLoggerFactory : public kq::BasicComponentFactory
{
public:
    PVBusLoggerFactory();
    void release() override { delete this; }
    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                                   const kq::Params& params) override;
};

kq::ComponentFactory* PVBusLogger_GetFactory();

} // namespace pv
