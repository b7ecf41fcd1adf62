// The trace bypass printer: prints every event of the trace sources attached
// to it as one text line, without any trace plug-in.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace kq {

class BypassTraceConsumer;

// The printer's data about one attached source, made by the printer and
// kept by the source until the printer is told to detach it.
struct BypassFormatRecord;

// What the printer needs of a trace source; the trace sources implement it.
class BypassTraceSource
{
public:
    virtual ~BypassTraceSource() {}

    // The source's display name, such as "cpu.INST".
    virtual std::string getFullName() const = 0;
    // The printer's answer on attaching: the source sends its events to
    // consumer with the record (none: attached without a record).
    virtual void setBypass(BypassTraceConsumer* consumer, BypassFormatRecord* record, bool on) = 0;
    virtual uint32_t getBypassFieldCount() const = 0;
    virtual const char* getBypassFieldName(uint32_t field) const = 0;
    virtual bool bypassFieldHasValueNames(uint32_t field) const = 0;
    // The name of a value of an enumerated field, or null.
    virtual const char* getBypassFieldValueName(uint32_t field, uint64_t value) const = 0;
};

// Receives the fields of each event in field order, then its end.
class BypassTraceConsumer
{
public:
    virtual ~BypassTraceConsumer() {}

    virtual void valuePointer(BypassFormatRecord* record, uint32_t field, const void* value) = 0;
    virtual void valueString(BypassFormatRecord* record, uint32_t field, const char* value) = 0;
    virtual void valueBytes(BypassFormatRecord* record, uint32_t field, const uint8_t* data, uint32_t count) = 0;
    virtual void valueU64(BypassFormatRecord* record, uint32_t field, uint64_t value) = 0;
    virtual void valueS64(BypassFormatRecord* record, uint32_t field, int64_t value) = 0;
    virtual void valueULong(BypassFormatRecord* record, uint32_t field, uint32_t value) = 0;
    virtual void valueLong(BypassFormatRecord* record, uint32_t field, int32_t value) = 0;
    virtual void valueUInt(BypassFormatRecord* record, uint32_t field, uint32_t value) = 0;
    virtual void valueInt(BypassFormatRecord* record, uint32_t field, int32_t value) = 0;
    virtual void valueU16(BypassFormatRecord* record, uint32_t field, uint16_t value) = 0;
    virtual void valueS16(BypassFormatRecord* record, uint32_t field, int16_t value) = 0;
    virtual void valueU8(BypassFormatRecord* record, uint32_t field, uint8_t value) = 0;
    virtual void valueS8(BypassFormatRecord* record, uint32_t field, int8_t value) = 0;
    virtual void valueChar(BypassFormatRecord* record, uint32_t field, int8_t value) = 0;
    virtual void valueBool(BypassFormatRecord* record, uint32_t field, bool value) = 0;
    virtual void valueEnum(BypassFormatRecord* record, uint32_t field, uint64_t value) = 0;
    virtual void endEvent(BypassFormatRecord* record) = 0;
    // Attaches the source and builds its record.
    virtual void registerSource(BypassTraceSource* source) = 0;
    // Detaches the source and deletes its record.
    virtual void unregisterSource(BypassTraceSource* source, BypassFormatRecord* record) = 0;
};

} // namespace kq

namespace qn {

// The bypass printer writing to a standard stream.
class OstreamBypassTraceConsumer : public kq::BypassTraceConsumer
{
public:
    // A printer for the stream (not owned). format: 0 plain, 1 with the
    // names of enumerated values; any other prints no numeric fields.
    static OstreamBypassTraceConsumer* create(std::ostream& stream, int32_t format);

    // Attaches the source without a record.
    virtual void detachSource(kq::BypassTraceSource* source) = 0;
};

} // namespace qn
