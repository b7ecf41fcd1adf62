#include "Framework/Core/Support/ParameterValue.h"

#include "Framework/Core/Support/BoolText.h"
#include "Framework/Core/eslapi/QEDI.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace kq {

using namespace eslapi;

namespace {

// Parses the whole text as an unsigned 64-bit C literal in base 0; an empty
// text reads as 0.
bool parseUnsigned(const std::string& text, uint64_t& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(begin, &end, 0);
    if (errno != 0 || end != begin + text.size())
        return false;
    value = parsed;
    return true;
}

bool refuse(const QEDIParameterInfo_t& info, QEDIFactoryErrorMessage_t& error, uint32_t code, const char* message)
{
    error.errorCode = code;
    error.erroneousParameterId = info.id;
    copyQEDIText(error.message, message);
    error.severity = QEDIFACT_SEVERITY_WARNING;
    return false;
}

const char* const outOfRange = "value is out of range";
const char* const unknownType = "unknown parameter type";

bool unlimited(int64_t minValue, int64_t maxValue)
{
    return maxValue == std::numeric_limits<int64_t>::max() || minValue == std::numeric_limits<int64_t>::min() ||
           (minValue == 0 && maxValue == -1);
}

} // namespace

std::string parameterValueHint(const QEDIParameterInfo_t& info)
{
    switch (info.dataType)
    {
    case QEDI_PARAM_BOOL:
        return std::string(" (") + boolSpellings() + ")";
    case QEDI_PARAM_INT:
        if (unlimited(info.minValue, info.maxValue))
            return "";
        if (info.maxValue >= info.minValue)
            return " (range: " + std::to_string(info.minValue) + " to " + std::to_string(info.maxValue) + ")";
        return " (range: " + std::to_string(static_cast<uint64_t>(info.minValue)) + " to " +
               std::to_string(static_cast<uint64_t>(info.maxValue)) + ")";
    default:
        return "";
    }
}

bool parameterValueInRange(uint64_t value, int64_t minValue, int64_t maxValue)
{
    if (unlimited(minValue, maxValue))
        return true;
    if (maxValue >= minValue)
    {
        const int64_t signedValue = static_cast<int64_t>(value);
        return minValue <= signedValue && signedValue <= maxValue;
    }
    return static_cast<uint64_t>(minValue) <= value && value <= static_cast<uint64_t>(maxValue);
}

bool checkParameterValue(const QEDIParameterInfo_t& info, const std::string& text, QEDIFactoryErrorMessage_t& error)
{
    switch (info.dataType)
    {
    case QEDI_PARAM_STRING:
        if (text.size() >= QEDI_TEXT_SIZE)
            return refuse(info, error, QEDIFACT_ERROR_INVALID_VALUE, "string value length exceeds maximum");
        return true;
    case QEDI_PARAM_BOOL:
    {
        bool invalid = false;
        parseBool(text.c_str(), &invalid);
        if (invalid)
            return refuse(info, error, QEDIFACT_ERROR_INVALID_VALUE, "invalid boolean value");
        return true;
    }
    case QEDI_PARAM_INT:
    {
        uint64_t value = 0;
        if (!parseUnsigned(text, value))
            return refuse(info, error, QEDIFACT_ERROR_INVALID_VALUE, "invalid integer value");
        if (!parameterValueInRange(value, info.minValue, info.maxValue))
            return refuse(info, error, QEDIFACT_ERROR_OUT_OF_RANGE, outOfRange);
        return true;
    }
    default:
        return refuse(info, error, QEDIFACT_ERROR_ILLEGAL_ARGUMENT, unknownType);
    }
}

bool checkParameterValueRecord(const QEDIParameterInfo_t& info, const QEDIParameterValue_t& value,
                               QEDIFactoryErrorMessage_t& error)
{
    if (value.dataType != info.dataType)
        return refuse(info, error, QEDIFACT_ERROR_TYPE_MISMATCH, "type mispatch");
    switch (value.dataType)
    {
    case QEDI_PARAM_STRING:
    case QEDI_PARAM_BOOL:
        return true;
    case QEDI_PARAM_INT:
        if (!parameterValueInRange(static_cast<uint64_t>(value.intValue), info.minValue, info.maxValue))
            return refuse(info, error, QEDIFACT_ERROR_OUT_OF_RANGE, outOfRange);
        return true;
    default:
        return refuse(info, error, QEDIFACT_ERROR_ILLEGAL_ARGUMENT, unknownType);
    }
}

QEDIReturn_t setParameterValueFromString(QEDIParameterValue_t& value, const std::string& text)
{
    switch (value.dataType)
    {
    case QEDI_PARAM_STRING:
        if (text.size() >= QEDI_TEXT_SIZE)
            return QEDI_STATUS_IllegalArgument;
        copyQEDIText(value.stringValue, text.c_str());
        return QEDI_STATUS_OK;
    case QEDI_PARAM_BOOL:
    {
        bool invalid = false;
        const bool parsed = parseBool(text.c_str(), &invalid);
        if (invalid)
            return QEDI_STATUS_IllegalArgument;
        value.intValue = parsed ? 1 : 0;
        return QEDI_STATUS_OK;
    }
    case QEDI_PARAM_INT:
    {
        uint64_t parsed = 0;
        if (!parseUnsigned(text, parsed))
            return QEDI_STATUS_IllegalArgument;
        value.intValue = static_cast<int64_t>(parsed);
        return QEDI_STATUS_OK;
    }
    default:
        return QEDI_STATUS_IllegalArgument;
    }
}

QEDIReturn_t parameterValueToString(const QEDIParameterValue_t& value, std::string& text)
{
    switch (value.dataType)
    {
    case QEDI_PARAM_STRING:
        text = value.stringValue;
        return QEDI_STATUS_OK;
    case QEDI_PARAM_BOOL:
        text = boolToString(value.intValue != 0);
        return QEDI_STATUS_OK;
    case QEDI_PARAM_INT:
        text = std::to_string(value.intValue);
        return QEDI_STATUS_OK;
    default:
        return QEDI_STATUS_IllegalArgument;
    }
}

QEDIReturn_t getQediErrorText(QEDI* qedi, std::string& text)
{
    const uint32_t step = 255;
    std::string cut;
    for (uint32_t size = step;; size += step)
    {
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
        if (!buffer)
            return QEDI_STATUS_InsufficientResources;
        uint32_t length = 0;
        const QEDIReturn_t status = qedi->QEDIXfaceGetError(size, &length, buffer.get());
        if (status != QEDI_STATUS_OK)
            return status;
        if (length >= size)
        {
            // Possibly cut: ask again with more room, but keep what came, since
            // an interface that hands each error out once has nothing left.
            cut.assign(buffer.get(), size);
            continue;
        }
        text.assign(buffer.get(), length);
        if (text.size() < cut.size())
            text = cut;
        return QEDI_STATUS_OK;
    }
}

} // namespace kq
