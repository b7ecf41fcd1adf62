#include "Framework/Core/Support/BypassTraceConsumer.h"

#include "Framework/Core/Support/StringUtils.h"

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <vector>

namespace kq {

struct BypassFormatRecord
{
    BypassTraceSource* source = nullptr;
    bool noFields = true;
    std::string displayName;
    // One per field; the single prefix of a source without fields.
    std::vector<std::string> prefixes;
    // Bit i: field i has value names and the format prints them.
    uint64_t enumMask = 0;
};

} // namespace kq

namespace qn {

namespace {

using kq::BypassFormatRecord;
using kq::BypassTraceSource;

const char* const unknownComponentPrefix = "<UNKNOWN COMPONENT>.";

class OstreamBypassPrinter : public OstreamBypassTraceConsumer
{
public:
    OstreamBypassPrinter(std::ostream& stream, int32_t format)
        : stream(stream), format(format)
    {
    }

    void valuePointer(BypassFormatRecord* record, uint32_t field, const void* value) override
    {
        stream << prefix(record, field) << value;
    }
    void valueString(BypassFormatRecord* record, uint32_t field, const char* value) override
    {
        stream << prefix(record, field) << (value ? value : "");
    }
    void valueBytes(BypassFormatRecord* record, uint32_t field, const uint8_t* data, uint32_t count) override;
    void valueU64(BypassFormatRecord* record, uint32_t field, uint64_t value) override
    {
        numeric(record, field, value);
    }
    void valueS64(BypassFormatRecord* record, uint32_t field, int64_t value) override
    {
        numeric(record, field, static_cast<uint64_t>(value));
    }
    void valueULong(BypassFormatRecord* record, uint32_t field, uint32_t value) override
    {
        numeric(record, field, value);
    }
    void valueLong(BypassFormatRecord* record, uint32_t field, int32_t value) override
    {
        numeric(record, field, static_cast<uint64_t>(static_cast<int64_t>(value)));
    }
    void valueUInt(BypassFormatRecord* record, uint32_t field, uint32_t value) override
    {
        numeric(record, field, value);
    }
    void valueInt(BypassFormatRecord* record, uint32_t field, int32_t value) override
    {
        numeric(record, field, static_cast<uint64_t>(static_cast<int64_t>(value)));
    }
    void valueU16(BypassFormatRecord* record, uint32_t field, uint16_t value) override
    {
        numeric(record, field, value);
    }
    void valueS16(BypassFormatRecord* record, uint32_t field, int16_t value) override
    {
        numeric(record, field, static_cast<uint64_t>(static_cast<int64_t>(value)));
    }
    void valueU8(BypassFormatRecord* record, uint32_t field, uint8_t value) override
    {
        numeric(record, field, value);
    }
    void valueS8(BypassFormatRecord* record, uint32_t field, int8_t value) override
    {
        numeric(record, field, static_cast<uint64_t>(static_cast<int64_t>(value)));
    }
    void valueChar(BypassFormatRecord* record, uint32_t field, int8_t value) override
    {
        valueS8(record, field, value);
    }
    void valueBool(BypassFormatRecord* record, uint32_t field, bool value) override
    {
        stream << prefix(record, field) << (value ? "Y" : "N");
    }
    void valueEnum(BypassFormatRecord* record, uint32_t field, uint64_t value) override
    {
        numeric(record, field, value);
    }
    void endEvent(BypassFormatRecord* record) override;
    void registerSource(BypassTraceSource* source) override;
    void unregisterSource(BypassTraceSource* source, BypassFormatRecord* record) override;
    void detachSource(BypassTraceSource* source) override;

private:
    const std::string& prefix(const BypassFormatRecord* record, uint32_t field) const
    {
        static const std::string none;
        return field < record->prefixes.size() ? record->prefixes[field] : none;
    }
    void saveStreamState();
    void restoreStreamState();
    void numeric(BypassFormatRecord* record, uint32_t field, uint64_t value);
    void addSource(BypassTraceSource* source);

    std::vector<BypassTraceSource*> sources;
    std::ostream& stream;
    const int32_t format;
    bool saved = false;
    std::ios_base::fmtflags savedFlags{};
    std::streamsize savedWidth = 0;
    char savedFill = ' ';
};

void OstreamBypassPrinter::saveStreamState()
{
    savedFlags = stream.flags();
    savedWidth = stream.width();
    savedFill = stream.fill();
    saved = true;
}

void OstreamBypassPrinter::restoreStreamState()
{
    stream.fill(savedFill);
    stream.width(savedWidth);
    stream.flags(savedFlags);
    saved = false;
}

void OstreamBypassPrinter::numeric(BypassFormatRecord* record, uint32_t field, uint64_t value)
{
    if (!saved)
        saveStreamState();
    if (format != 0 && format != 1)
        return;
    stream << prefix(record, field);
    if (format == 1 && field < 64 && (record->enumMask >> field & 1)) {
        if (const char* name = record->source->getBypassFieldValueName(field, value)) {
            stream << name;
            return;
        }
        stream << '?';
    }
    // The stream stays in hexadecimal until the end of the event.
    stream << "0x" << std::hex << value;
}

void OstreamBypassPrinter::valueBytes(BypassFormatRecord* record, uint32_t field, const uint8_t* data,
                                      uint32_t count)
{
    std::ios_base::fmtflags flags = stream.flags();
    std::streamsize width = stream.width();
    char fill = stream.fill();
    if (field == 0)
        stream << record->displayName << ':';
    const char* name = record->source->getBypassFieldName(field);
    stream << ' ' << (name ? name : "") << '[' << std::dec << count << "]: " << std::hex << std::setfill('0');
    for (uint32_t i = 0; i < count; ++i) {
        if (i)
            stream << ':';
        stream << std::setw(2) << static_cast<unsigned>(data[i]);
    }
    stream.flags(flags);
    stream.width(width);
    stream.fill(fill);
}

void OstreamBypassPrinter::endEvent(BypassFormatRecord* record)
{
    if (record->noFields)
        stream << record->prefixes.front();
    if (saved)
        restoreStreamState();
    stream << std::endl;
}

void OstreamBypassPrinter::addSource(BypassTraceSource* source)
{
    if (std::find(sources.begin(), sources.end(), source) == sources.end())
        sources.push_back(source);
}

void OstreamBypassPrinter::registerSource(BypassTraceSource* source)
{
    BypassFormatRecord* record = new BypassFormatRecord;
    record->source = source;
    source->setBypass(this, record, true);
    addSource(source);

    uint32_t fields = source->getBypassFieldCount();
    record->noFields = fields == 0;
    record->displayName = source->getFullName();
    if (format == 1)
        kq::replaceAllInPlace(record->displayName, unknownComponentPrefix, "");
    if (fields == 0) {
        record->prefixes.push_back(record->displayName + ": ");
        return;
    }
    for (uint32_t i = 0; i < fields; ++i) {
        const char* name = source->getBypassFieldName(i);
        std::string fieldName = name ? name : "";
        record->prefixes.push_back(i == 0 ? record->displayName + ": " + fieldName + ": " : " " + fieldName + ": ");
        if (format == 1 && i < 64 && source->bypassFieldHasValueNames(i))
            record->enumMask |= uint64_t(1) << i;
    }
}

void OstreamBypassPrinter::unregisterSource(BypassTraceSource* source, BypassFormatRecord* record)
{
    auto found = std::find(sources.begin(), sources.end(), source);
    if (found != sources.end()) {
        *found = sources.back();
        sources.pop_back();
    }
    delete record;
}

void OstreamBypassPrinter::detachSource(BypassTraceSource* source)
{
    source->setBypass(this, nullptr, false);
    addSource(source);
}

} // namespace

OstreamBypassTraceConsumer* OstreamBypassTraceConsumer::create(std::ostream& stream, int32_t format)
{
    return new OstreamBypassPrinter(stream, format);
}

} // namespace qn
