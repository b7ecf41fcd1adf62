#include "debug/vessa/services/InstantiationParameterContext.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaText.h"
#include "debug/vessa/core/VessaU64JsonReader.h"

#include <cstdarg>
#include <cstring>

namespace vessa {
namespace r0master {

namespace {

const char* const valueInvalid = "error_parameter_value_invalid";

uint64_t wordCount(const ResourceInfo& parameter)
{
    return parameter.bitWidth / 64 + (parameter.bitWidth % 64 != 0);
}

bool isUnsigned(const std::string& type)
{
    return type.empty() || type == "numeric";
}

bool isNegative(const std::vector<uint64_t>& words)
{
    return !words.empty() && (words.back() >> 63) != 0;
}

// -1, 0 or 1 as value is below, equal to or above bound, compared from the
// value's most significant word down; a word the bound lacks counts as fill.
int compareWords(const std::vector<uint64_t>& value, const std::vector<uint64_t>& bound, uint64_t fill)
{
    for (size_t i = value.size(); i-- > 0;) {
        const uint64_t limit = i < bound.size() ? bound[i] : fill;
        if (value[i] != limit)
            return value[i] < limit ? -1 : 1;
    }
    return 0;
}

// As compareWords, for two's-complement numbers.
int compareSigned(const std::vector<uint64_t>& value, const std::vector<uint64_t>& bound)
{
    if (isNegative(value) != isNegative(bound))
        return isNegative(value) ? -1 : 1;
    return compareWords(value, bound, isNegative(bound) ? ~uint64_t(0) : 0);
}

double asDouble(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

VessaValue fromDoubleBits(uint64_t bits)
{
    return VessaValue(asDouble(bits));
}

} // namespace

InstantiationParameterContext::InstantiationParameterContext(InstantiationResult& result,
                                                             const std::string& creatorText,
                                                             const std::string& prefix, uint64_t instanceFlags)
    : result(result), creatorText(creatorText), prefix(prefix), instanceFlags(instanceFlags)
{
}

InstantiationParameterContext::InstantiationParameterContext(InstantiationResult& result,
                                                             const std::vector<ResourceInfo>& parameters,
                                                             const std::vector<InstantiationParameterValue>& given,
                                                             const std::string& creatorText,
                                                             const std::string& prefix, uint64_t instanceFlags)
    : InstantiationParameterContext(result, creatorText, prefix, instanceFlags)
{
    result.success = true;
    for (const InstantiationParameterValue& value : given) {
        const ResourceInfo* described = nullptr;
        for (const ResourceInfo& parameter : parameters)
            if (!described && parameter.name == value.name)
                described = &parameter;
        if (described)
            check(*described, value);
        else
            parameterError("error_unknown_parameter", value.name, "Cannot set unknown parameter \"%s\"",
                           value.name.c_str());
    }
    for (const ResourceInfo& parameter : parameters)
        if (!values.count(parameter.name))
            fillDefault(parameter);
}

void InstantiationParameterContext::check(const ResourceInfo& parameter, const InstantiationParameterValue& value)
{
    const std::string& name = parameter.name;
    if (parameter.type == "string") {
        if (value.value.getType() != VessaValue::String)
            return parameterError("error_parameter_type_mismatch", name, "Expected string value");
        values[name] = value.value;
        return;
    }
    if (value.value.getType() != VessaValue::Array)
        return parameterError("error_parameter_type_mismatch", name,
                              "Expected numeric value (encoded as array of NumberU64)");
    // A word that cannot be read ends the check with the reader's own error.
    size_t size = 0;
    const uint64_t* encoded = value.value.getU64JsonDataForObjectOrArray(size);
    VessaU64JsonReader reader(encoded, size);
    std::vector<uint64_t> words;
    reader.readU64Array(words);
    // An empty array stands for the number 0.
    if (words.empty())
        words.push_back(0);
    const ParameterInfo& range = parameter.parameterInfo;
    const bool oneWord = wordCount(parameter) == 1;
    const unsigned long long word = words[0];
    if (isUnsigned(parameter.type)) {
        if (!range.min.empty() && compareWords(words, range.min, 0) < 0) {
            if (oneWord)
                parameterError(valueInvalid, name,
                               "Parameter value %llu (0x%llx) is less than the minimum permitted value %llu (0x%llx)",
                               word, word, (unsigned long long)range.min[0], (unsigned long long)range.min[0]);
            else
                parameterError(valueInvalid, name, "Parameter value is less than the minimum permitted value");
        }
        if (!range.max.empty() && compareWords(words, range.max, 0) > 0) {
            if (oneWord)
                parameterError(
                    valueInvalid, name,
                    "Parameter value %llu (0x%llx) is greater than the maximum permitted value %llu (0x%llx)", word,
                    word, (unsigned long long)range.max[0], (unsigned long long)range.max[0]);
            else
                parameterError(valueInvalid, name, "Parameter value is greater than the maximum permitted value");
        }
        values[name] = oneWord ? VessaValue(words[0]) : value.value;
    } else if (parameter.type == "numericSigned") {
        if (!range.min.empty() && compareSigned(words, range.min) < 0) {
            if (oneWord)
                parameterError(valueInvalid, name, "Parameter value %lld is less than the minimum permitted value %lld",
                               (long long)words[0], (long long)range.min[0]);
            else
                parameterError(valueInvalid, name, "Parameter value is less than the minimum permitted value");
        }
        if (!range.max.empty() && compareSigned(words, range.max) > 0) {
            if (oneWord)
                parameterError(valueInvalid, name,
                               "Parameter value %lld is greater than the maximum permitted value %lld",
                               (long long)words[0], (long long)range.max[0]);
            else
                parameterError(valueInvalid, name, "Parameter value is greater than the maximum permitted value");
        }
        values[name] = oneWord ? VessaValue::fromS64(int64_t(words[0])) : value.value;
    } else if (parameter.type == "numericFp") {
        checkFloat(parameter, words);
        values[name] = fromDoubleBits(words[0]);
    }
}

void InstantiationParameterContext::checkFloat(const ResourceInfo& parameter, const std::vector<uint64_t>& words)
{
    const std::string& name = parameter.name;
    const ParameterInfo& range = parameter.parameterInfo;
    if (words.size() > 1)
        parameterError(valueInvalid, name, "NumericFP values must be 32 or 64-bit");
    const int digits = parameter.bitWidth == 32 ? 7 : 16;
    const double value = asDouble(words[0]);
    if (!range.min.empty() && value < asDouble(range.min[0]))
        parameterError(valueInvalid, name, "Parameter value %.*g is less than the minimum permitted value %.*g",
                       digits, value, digits, asDouble(range.min[0]));
    if (!range.max.empty() && value > asDouble(range.max[0]))
        parameterError(valueInvalid, name, "Parameter value %.*g is greater than the maximum permitted value %.*g",
                       digits, value, digits, asDouble(range.max[0]));
}

void InstantiationParameterContext::fillDefault(const ResourceInfo& parameter)
{
    const std::string& name = parameter.name;
    const ParameterInfo& defaults = parameter.parameterInfo;
    if (parameter.type == "string") {
        values[name] = VessaValue::fromString(defaults.defaultString);
        return;
    }
    if (wordCount(parameter) > 1) {
        // Words the description lacks are 0.
        std::vector<uint64_t> words(defaults.defaultData);
        words.resize(wordCount(parameter), 0);
        VessaValue array;
        array.setU64Array(words);
        values[name] = array;
        return;
    }
    const uint64_t word = defaults.defaultData.empty() ? 0 : defaults.defaultData[0];
    if (isUnsigned(parameter.type))
        values[name] = VessaValue(word);
    else if (parameter.type == "numericSigned")
        values[name] = VessaValue::fromS64(int64_t(word));
    else if (parameter.type == "numericFp")
        values[name] = fromDoubleBits(word);
    else
        parameterError(valueInvalid, name, "Parameter has unrecognised type '%s'", parameter.type.c_str());
}

void InstantiationParameterContext::getParameter(const std::string& name, std::vector<uint64_t>& words) const
{
    auto found = values.find(name);
    if (found == values.end())
        throw VessaInternalError("Instance tried to read invalid parameter");
    const VessaValue& value = found->second;
    switch (value.getType()) {
    case VessaValue::NumberU64:
    case VessaValue::NumberS64:
    case VessaValue::NumberDouble:
        words.assign(1, value.getScalar());
        return;
    default:
        if (value.getU64Array(words) != E_ok)
            throw VessaErrorTypeMismatch("getU64JsonDataForObjectOrArray() may only be called for Object or Array.",
                                         name);
    }
}

void InstantiationParameterContext::record(const char* severity, const char* code, const std::string& parameterName,
                                           const char* format, va_list args)
{
    result.errors.push_back({severity, code, stringvprintf(format, args), parameterName});
}

void InstantiationParameterContext::error(const char* code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    record("error", code, "", format, args);
    va_end(args);
    result.success = false;
}

void InstantiationParameterContext::parameterError(const char* code, const std::string& parameterName,
                                                   const char* format, ...)
{
    va_list args;
    va_start(args, format);
    record("error", code, parameterName, format, args);
    va_end(args);
    result.success = false;
}

void InstantiationParameterContext::warning(const char* code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    record("warning", code, "", format, args);
    va_end(args);
}

void InstantiationParameterContext::parameterWarning(const char* code, const std::string& parameterName,
                                                     const char* format, ...)
{
    va_list args;
    va_start(args, format);
    record("warning", code, parameterName, format, args);
    va_end(args);
}

InstantiationParameterContext& InstantiationParameterContext::getSubcontext(const std::string& name)
{
    children.emplace_back(new InstantiationParameterContext(result, creatorText,
                                                            prefix.empty() ? name : prefix + "." + name,
                                                            instanceFlags));
    InstantiationParameterContext& child = *children.back();
    const std::string inside = name + ".";
    for (const auto& value : values)
        if (startsWith(value.first, inside))
            child.values[value.first.substr(inside.size())] = value.second;
    return child;
}

} // namespace r0master
} // namespace vessa
