// What the trace plug-ins that tests build on their own share: an instance
// that answers for its own interfaces and keeps its name, subscription of a
// callback to every field of a component's trace source, and a field of an
// event record by name.
#pragma once

#include "Framework/Core/Services/EventSource.h"
#include "Framework/Core/eslapi/PluginInterface.h"
#include "Framework/Core/eslapi/XTVTrace.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace rt_test {

class TestTracePluginInstance : public XTV::v0::PluginInstance
{
public:
    explicit TestTracePluginInstance(const char* name) : name(name) {}

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t,
                                         eslapi::if_rev_t* actualRev) override
    {
        if (std::strcmp(ifName, IFNAME()) != 0 && std::strcmp(ifName, eslapi::CAInterface::IFNAME()) != 0)
            return nullptr;
        if (actualRev)
            *actualRev = 0;
        return this;
    }
    const char* GetName() const override { return name.c_str(); }

protected:
    std::string name;
};

// False when the component has no source of that name or refuses the callback.
inline bool subscribeTrace(XTV::v1::ComponentTraceInterface* trace, const char* sourceName,
                           XTV::v1::EventCallback callback, void* user)
{
    XTV::v1::TraceSource* source = trace->GetTraceSource(sourceName);
    if (!source)
        return false;
    XTV::v1::EventClass* eventClass = source->CreateEventClass(kq::fieldMaskForCount(source->GetNumFields()));
    return eventClass && eventClass->RegisterCallback(callback, user) == 0;
}

inline uint64_t traceField(const uint8_t* record, const XTV::v1::EventClass* eventClass, const char* name)
{
    int32_t position = eventClass->GetFieldIndex(name);
    uint64_t value = 0;
    std::memcpy(&value, record + eventClass->GetFieldOffset(uint32_t(position)),
                eventClass->GetField(uint32_t(position))->GetSize());
    return value;
}

} // namespace rt_test
