// Collects what a trace source reports in one of its fields.
#pragma once

#include "Framework/Core/eslapi/XTVTrace.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace pv {
namespace testing {

// Collects one field of a trace source: a value, or a byte block's size.
class FieldLog
{
public:
    FieldLog(XTV::v1::TraceSource* source, const char* field) : source(source)
    {
        const XTV::v1::EventFieldType* type = source->FindField(field);
        eventClass = source->CreateEventClass(1u << type->GetIndex());
        block = type->GetSize() == 0;
        eventClass->RegisterCallback(&FieldLog::receive, this);
    }
    ~FieldLog() { detach(); }

    void detach()
    {
        if (eventClass)
            eventClass->UnregisterCallback(&FieldLog::receive, this);
        eventClass = nullptr;
    }

    static void receive(void* user, const XTV::v1::EventClass* eventClass, const uint8_t* record)
    {
        FieldLog& log = *static_cast<FieldLog*>(user);
        uint64_t value = 0;
        if (log.block) {
            uint16_t size;
            std::memcpy(&size, record + 2, sizeof size);
            value = size;
            log.firstBytes.push_back(size ? record[4] : 0xFF);
            log.texts.emplace_back(reinterpret_cast<const char*>(record + 4), size);
        } else {
            std::memcpy(&value, record + 2, eventClass->GetRecordSize() - 2);
        }
        log.values.push_back(value);
    }

    XTV::v1::TraceSource* source;
    XTV::v1::EventClass* eventClass;
    bool block;
    std::vector<uint64_t> values;
    std::vector<uint8_t> firstBytes;
    // The bytes of a block field, as text.
    std::vector<std::string> texts;
};

} // namespace testing
} // namespace pv
