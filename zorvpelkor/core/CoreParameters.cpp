#include "zorvpelkor/core/CoreParameters.h"

#include "zorvpelkor/core/ZorvGx9Core.h"

#include "Framework/Core/Components/NimbrelComponent.h"
#include "Framework/Core/Components/Params.h"

namespace pelkor {

namespace {

// VTOR holds bits [31:7]; the highest table starts 128 bytes below the top.
constexpr int64_t kHighestVectorTable = 0xFFFFFF80;

} // namespace

CoreTargetInfo& CoreTargetInfo::instance()
{
    static CoreTargetInfo info;
    return info;
}

void CoreTargetInfo::fill()
{
    describeAsCore(kModelName, "ARMv8-M Mainline processor core with DSP and single-precision floating point", "");
    addBoolParameter(parameter::kSemihostingEnable, true, true,
                     "Serve the target's semihosting calls (BKPT 0xAB) on the host");
    addBoolParameter(parameter::kSemihostingPrefix, false, true,
                     "Prefix each line of semihosting output with the core's instance name");
    addStringParameter(parameter::kSemihostingCommandLine, "", false,
                       "Command line the target reads through semihosting (default: the application's file name)");
    addStringParameter(parameter::kSemihostingDirectory, "", false,
                       "Confine the target's semihosting files to this directory: names relative to it, none "
                       "absolute or with \"..\" (default: host paths)");
    addIntParameter(parameter::kInitialVectorTable, 0, kHighestVectorTable, 0, false,
                    "Vector table address after reset (bits [6:0] are ignored)");
    addBoolParameter(parameter::kTranslationEnable, true, false,
                     "Translate hot code to host code; the interpreter runs what the translation does not cover");
}

CoreSettings CoreSettings::read(const kq::Params& params)
{
    CoreSettings settings;
    settings.semihostingEnabled = kq::getBoolParameter(params, parameter::kSemihostingEnable, true);
    settings.semihostingPrefix = kq::getBoolParameter(params, parameter::kSemihostingPrefix, false);
    settings.semihostingCommandLine = kq::getStringParameter(params, parameter::kSemihostingCommandLine, "");
    settings.semihostingDirectory = kq::getStringParameter(params, parameter::kSemihostingDirectory, "");
    settings.initialVectorTable = static_cast<uint32_t>(
        kq::getParameterInRange(params, parameter::kInitialVectorTable, 0, 0, kHighestVectorTable) & ~0x7Full);
    settings.translationEnabled = kq::getBoolParameter(params, parameter::kTranslationEnable, true);
    return settings;
}

void CoreSettings::write(kq::Params& params) const
{
    params[parameter::kSemihostingEnable].setBool(semihostingEnabled);
    params[parameter::kSemihostingPrefix].setBool(semihostingPrefix);
    params[parameter::kSemihostingCommandLine].assign(semihostingCommandLine);
    params[parameter::kSemihostingDirectory].assign(semihostingDirectory);
    params[parameter::kInitialVectorTable].setUInt64(initialVectorTable);
    params[parameter::kTranslationEnable].setBool(translationEnabled);
}

CoreRuntimeParameters::CoreRuntimeParameters(const kq::ParameterGroup& group, const kq::Params& values,
                                             kq::Port& viewPort, ZorvGx9Core& core)
    : kq::ComponentRuntimeParameters(group, values, viewPort, &core), core_(core)
{
}

bool CoreRuntimeParameters::getRuntimeParameter(const std::string& name, int64_t& intValue, std::string& textValue)
{
    return core_.getRuntimeParameter(name, intValue, textValue);
}

bool CoreRuntimeParameters::setRuntimeParameter(const std::string& name, int64_t intValue,
                                                const std::string& textValue)
{
    return core_.setRuntimeParameter(name, intValue, textValue);
}

} // namespace pelkor
