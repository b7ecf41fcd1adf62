#include "Framework/Core/Components/ParameterDescription.h"

#include "Framework/Core/Components/Node.h"

#include <cstring>
#include <string_view>

namespace kq {

namespace {

// The field's characters, also when a caller left it unterminated, kept once
// for the process.
const char* keptField(const char (&field)[eslapi::QEDI_TEXT_SIZE])
{
    return SharedName(std::string_view(field, strnlen(field, eslapi::QEDI_TEXT_SIZE))).str().c_str();
}

// A kept field's text back in a field, unterminated only when it fills it.
void restoreField(char (&field)[eslapi::QEDI_TEXT_SIZE], const char* text)
{
    size_t length = std::strlen(text);
    std::memcpy(field, text, length);
    if (length < eslapi::QEDI_TEXT_SIZE)
        field[length] = '\0';
}

} // namespace

ParameterDescription::ParameterDescription(const eslapi::QEDIParameterInfo_t& info)
    : id(info.id), dataType(info.dataType), isRunTime(info.isRunTime), minValue(info.minValue),
      maxValue(info.maxValue), defaultValue(info.defaultValue), name(keptField(info.name)),
      description(keptField(info.description)), defaultString(keptField(info.defaultString))
{
}

eslapi::QEDIParameterInfo_t ParameterDescription::record() const
{
    eslapi::QEDIParameterInfo_t info;
    info.id = id;
    info.dataType = dataType;
    info.isRunTime = isRunTime;
    info.minValue = minValue;
    info.maxValue = maxValue;
    info.defaultValue = defaultValue;
    restoreField(info.name, name);
    restoreField(info.description, description);
    restoreField(info.defaultString, defaultString);
    return info;
}

} // namespace kq
