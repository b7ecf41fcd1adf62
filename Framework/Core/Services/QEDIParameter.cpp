#include "Framework/Core/Services/QEDIParameter.h"

#include "Framework/Core/Support/EnvironmentVariables.h"

namespace {

void rot13(char* text)
{
    for (; *text; ++text)
    {
        const char c = *text;
        if (c >= 'a' && c <= 'z')
            *text = static_cast<char>('a' + (c - 'a' + 13) % 26);
        else if (c >= 'A' && c <= 'Z')
            *text = static_cast<char>('A' + (c - 'A' + 13) % 26);
    }
}

} // namespace

QEDIParameter::QEDIParameter(const char* name, uint32_t dataType, const char* description, uint32_t isRunTime,
                             int64_t minValue, int64_t maxValue, int64_t defaultValue, const char* defaultString,
                             const char* environmentVariable)
    : info_(0, name, dataType, description, isRunTime, minValue, maxValue, defaultValue, defaultString),
      environmentVariable_(environmentVariable)
{
}

bool QEDIParameter::isEnabled() const
{
    return !environmentVariable_ || BKEnvironmentVariables::is_env_present(environmentVariable_);
}

ROT13QEDIParameter::ROT13QEDIParameter(const char* name, uint32_t dataType, const char* description,
                                       uint32_t isRunTime, int64_t minValue, int64_t maxValue, int64_t defaultValue,
                                       const char* defaultString)
    : BasicQEDIParameter(name, dataType, description, isRunTime, minValue, maxValue, defaultValue, defaultString)
{
    rot13(info().name);
    rot13(info().description);
}
