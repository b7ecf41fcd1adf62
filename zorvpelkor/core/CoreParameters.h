// The core's parameters: their description, listed in the factory's group and
// by the debug view under the same ids, and the values an instance reads.
#pragma once

#include "Framework/Core/Services/BasicTargetInfo.h"
#include "Framework/Core/Services/ComponentRuntimeParameters.h"

#include <cstdint>
#include <string>

namespace kq {
class Params;
}

namespace pelkor {

constexpr const char* kModelName = "ZORV_GX9";

namespace parameter {
constexpr const char* kSemihostingEnable = "semihosting-enable";
constexpr const char* kSemihostingPrefix = "semihosting-prefix";
constexpr const char* kSemihostingCommandLine = "semihosting-cmd_line";
constexpr const char* kSemihostingDirectory = "semihosting-dir";
constexpr const char* kInitialVectorTable = "INITSVTOR";
constexpr const char* kTranslationEnable = "translation-enable";
} // namespace parameter

// The target description of the core: a "Core" target that executes software,
// with the parameters above. One object serves the whole process, so the
// records it hands out stay valid as long as the library is loaded.
class CoreTargetInfo : public BasicTargetInfo
{
public:
    static CoreTargetInfo& instance();

    void fill() override;
};

struct CoreSettings
{
    bool semihostingEnabled = true;
    bool semihostingPrefix = false;
    std::string semihostingCommandLine;
    std::string semihostingDirectory;
    uint32_t initialVectorTable = 0;
    bool translationEnabled = false;

    // Every parameter, with the defaults for those the map does not set.
    static CoreSettings read(const kq::Params& params);
    // The settings as parameter texts, one per described parameter.
    void write(kq::Params& params) const;
};

class ZorvGx9Core;

// The parameters as the debug view serves them, under the factory's ids:
// init-time values as the instance was given them, run-time values from the core.
class CoreRuntimeParameters : public kq::ComponentRuntimeParameters
{
public:
    CoreRuntimeParameters(const kq::ParameterGroup& group, const kq::Params& values, kq::Port& viewPort,
                          ZorvGx9Core& core);

    bool getRuntimeParameter(const std::string& name, int64_t& intValue, std::string& textValue) override;
    bool setRuntimeParameter(const std::string& name, int64_t intValue, const std::string& textValue) override;

private:
    ZorvGx9Core& core_;
};

} // namespace pelkor
