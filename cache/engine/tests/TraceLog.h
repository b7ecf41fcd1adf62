#pragma once

#include "Framework/Core/Services/EventSource.h"
#include "Framework/Core/eslapi/XTVTrace.h"
#include "Framework/Runtime/tests/TestTracePlugin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cache_test {

// Keeps the events of trace sources, each with its record, in the order
// they came.
class TraceLog
{
public:
    struct Event
    {
        std::string source;
        const XTV::v1::EventClass* eventClass;
        std::vector<uint8_t> record;

        template <class T>
        T field(const char* name) const
        {
            if (eventClass->GetFieldIndex(name) < 0) {
                ADD_FAILURE() << "no field " << name;
                return T{};
            }
            return static_cast<T>(rt_test::traceField(record.data(), eventClass, name));
        }
    };

    explicit TraceLog(const std::vector<XTV::v1::TraceSource*>& sources)
    {
        for (XTV::v1::TraceSource* source : sources) {
            XTV::v1::EventClass* eventClass = source->CreateEventClass(kq::fieldMaskForCount(source->GetNumFields()));
            eventClass->RegisterCallback(&TraceLog::receive, this);
        }
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (const Event& event : events)
            result.push_back(event.source);
        return result;
    }
    const Event& last(const std::string& source) const
    {
        for (auto event = events.rbegin(); event != events.rend(); ++event) {
            if (event->source == source)
                return *event;
        }
        ADD_FAILURE() << "no " << source;
        return events.front();
    }

    std::vector<Event> events;

private:
    static void receive(void* self, const XTV::v1::EventClass* eventClass, const uint8_t* record)
    {
        static_cast<TraceLog*>(self)->events.push_back(Event{eventClass->GetTraceSource()->GetName(), eventClass,
                                                             {record, record + eventClass->GetRecordSize()}});
    }
};

} // namespace cache_test
