// The check of the parameter values a client gives for a new instance
// against the parameters' descriptions: each value checked and stored, the
// defaults filled in, and every problem recorded in the instantiation
// result. The new instance reads its values and reports its own problems here.
#pragma once

#include "debug/vessa/services/VessaInstanceResource.h"
#include "debug/vessa/services/VessaInstanceSimulation.h"

#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vessa {
namespace r0master {

class InstantiationParameterContext
{
public:
    InstantiationParameterContext(InstantiationResult& result, const std::vector<ResourceInfo>& parameters,
                                  const std::vector<InstantiationParameterValue>& given,
                                  const std::string& creatorText, const std::string& prefix,
                                  uint64_t instanceFlags);

    // The value's words; a number of one word gives that word.
    void getParameter(const std::string& name, std::vector<uint64_t>& words) const;
    const std::map<std::string, VessaValue>& getValues() const { return values; }

    void error(const char* code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void parameterError(const char* code, const std::string& parameterName, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void warning(const char* code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void parameterWarning(const char* code, const std::string& parameterName, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    // Owned by this context; its values are those named "<name>.<parameter>" here.
    InstantiationParameterContext& getSubcontext(const std::string& name);

    const std::string& getCreatorText() const { return creatorText; }
    const std::string& getPrefix() const { return prefix; }
    uint64_t getInstanceFlags() const { return instanceFlags; }

private:
    InstantiationParameterContext(InstantiationResult& result, const std::string& creatorText,
                                  const std::string& prefix, uint64_t instanceFlags);
    void record(const char* severity, const char* code, const std::string& parameterName, const char* format,
                va_list args);
    void check(const ResourceInfo& parameter, const InstantiationParameterValue& value);
    void checkFloat(const ResourceInfo& parameter, const std::vector<uint64_t>& words);
    void fillDefault(const ResourceInfo& parameter);

    InstantiationResult& result;
    std::map<std::string, VessaValue> values;
    std::string creatorText;
    std::string prefix;
    uint64_t instanceFlags;
    std::vector<std::unique_ptr<InstantiationParameterContext>> children;
};

} // namespace r0master
} // namespace vessa
