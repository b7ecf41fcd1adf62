#include "Framework/Core/Support/GlobalIndentation.h"

#include "Framework/Core/eslapi/CAInterfaceRegistry.h"

namespace functiontrace {

namespace {

// Until the module attaches, its dumps nest on a level of its own.
int32_t unattachedLevel = 0;
int32_t* moduleLevel = &unattachedLevel;
bool attached = false;

} // namespace

void attachGlobalIndentation(eslapi::CAInterface* globalInterfaceRegistry)
{
    if (attached || !globalInterfaceRegistry)
        return;
    auto* data = static_cast<CAGlobalIndentationData*>(
        globalInterfaceRegistry->ObtainInterface(CAGlobalIndentationData::IFNAME(), 0, nullptr));
    if (!data) {
        auto* registry = static_cast<eslapi::CAInterfaceRegistryIF*>(
            globalInterfaceRegistry->ObtainInterface(eslapi::CAInterfaceRegistryIF::IFNAME(), 0, nullptr));
        if (!registry)
            return;
        data = new CAGlobalIndentationData();
        registry->RegisterInterface(CAGlobalIndentationData::IFNAME(), 0, data);
    }
    moduleLevel = &data->level;
    attached = true;
}

int32_t changeIndentationLevel(int32_t delta)
{
    int32_t& level = *moduleLevel;
    if (delta > 0) {
        int32_t before = level;
        level += delta;
        return before;
    }
    level += delta;
    if (level < 0)
        level = 0;
    return level;
}

std::string indentation(int32_t delta, int32_t extra)
{
    int32_t steps = changeIndentationLevel(delta) + extra;
    return std::string(steps > 0 ? 2 * static_cast<size_t>(steps) : 0, ' ');
}

} // namespace functiontrace
