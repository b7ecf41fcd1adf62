// Moving parameter values between text and the debug interface's parameter
// records, and checking them against a parameter description.
#pragma once

#include "Framework/Core/eslapi/QEDITypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace eslapi {
class QEDI;
}

namespace kq {

// Whether text is acceptable for the parameter: of its type and within its
// limits; a string parameter takes any text that fits a record. On refusal error
// receives the code, the parameter's id, the message and warning severity; on
// success it is left as the caller prepared it.
bool checkParameterValue(const eslapi::QEDIParameterInfo_t& info, const std::string& text,
                         eslapi::QEDIFactoryErrorMessage_t& error);

// Whether the value record is acceptable for the parameter; reports refusal as
// checkParameterValue does.
bool checkParameterValueRecord(const eslapi::QEDIParameterInfo_t& info, const eslapi::QEDIParameterValue_t& value,
                               eslapi::QEDIFactoryErrorMessage_t& error);

// Converts text by the record's dataType; the record keeps its value when the
// text does not fit the type (QEDI_STATUS_IllegalArgument).
eslapi::QEDIReturn_t setParameterValueFromString(eslapi::QEDIParameterValue_t& value, const std::string& text);

eslapi::QEDIReturn_t parameterValueToString(const eslapi::QEDIParameterValue_t& value, std::string& text);

// Limits of INT64_MAX or INT64_MIN, or the pair 0 and -1, mean no limit.
// Limits that are ordered as signed numbers compare signed, others unsigned.
bool parameterValueInRange(uint64_t value, int64_t minValue, int64_t maxValue);

// What the parameter accepts, to follow a message about a value it refused:
// " (range: MIN to MAX)" for an integer with limits, the words parseBool
// takes for a boolean; empty otherwise.
std::string parameterValueHint(const eslapi::QEDIParameterInfo_t& info);

// The last error text of the interface. Callers preset text: it is left
// unchanged when the interface fails the call.
eslapi::QEDIReturn_t getQediErrorText(eslapi::QEDI* qedi, std::string& text);

} // namespace kq
