#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"

namespace kq {
namespace v1_scheduler {

namespace {

// Rounded half up; 0 without a source of usable frequency.
uint64_t sourceTicksToSchedulerTicks(uint64_t sourceTicks, FrequencySource* source, double resolution)
{
    if (!source)
        return 0;
    double frequency = source->getFrequency();
    if (!(frequency > 0))
        return 0;
    return static_cast<uint64_t>(static_cast<double>(sourceTicks) / frequency / resolution + 0.5);
}

uint64_t secondsToSchedulerTicks(double seconds, double resolution)
{
    return static_cast<uint64_t>(seconds / resolution + 0.5);
}

// Each tick variant keeps a source of its own, made on its first use from the
// resolution in force then.
using GlobalSource = SchedulerInterfaceForComponents::GlobalFrequencySource;

} // namespace

void SchedulerInterfaceForComponents::wait(uint64_t sourceTicks, FrequencySource* source)
{
    wait(sourceTicksToSchedulerTicks(sourceTicks, source, getSimulatedTimeResolution()));
}

void SchedulerInterfaceForComponents::wait(uint64_t ticks)
{
    static GlobalSource tickSource(1.0 / getSimulatedTimeResolution());
    wait(ticks, &tickSource);
}

void SchedulerInterfaceForComponents::setGlobalQuantum(uint64_t sourceTicks, FrequencySource* source)
{
    setGlobalQuantum(sourceTicksToSchedulerTicks(sourceTicks, source, getSimulatedTimeResolution()));
}

void SchedulerInterfaceForComponents::setGlobalQuantum(uint64_t ticks)
{
    static GlobalSource tickSource(1.0 / getSimulatedTimeResolution());
    setGlobalQuantum(ticks, &tickSource);
}

double SchedulerInterfaceForComponents::getGlobalQuantum()
{
    return getSimulatedTimeResolution() * static_cast<double>(getGlobalQuantum(nullptr));
}

uint64_t SchedulerInterfaceForComponents::getGlobalQuantum(FrequencySource*)
{
    return secondsToSchedulerTicks(getGlobalQuantum(), getSimulatedTimeResolution());
}

void SchedulerInterfaceForComponents::setMinSyncLatency(uint64_t sourceTicks, FrequencySource* source)
{
    setMinSyncLatency(sourceTicksToSchedulerTicks(sourceTicks, source, getSimulatedTimeResolution()));
}

void SchedulerInterfaceForComponents::setMinSyncLatency(uint64_t ticks)
{
    static GlobalSource tickSource(1.0 / getSimulatedTimeResolution());
    setMinSyncLatency(ticks, &tickSource);
}

double SchedulerInterfaceForComponents::getMinSyncLatency()
{
    return getSimulatedTimeResolution() * static_cast<double>(getMinSyncLatency(nullptr));
}

uint64_t SchedulerInterfaceForComponents::getMinSyncLatency(FrequencySource*)
{
    return secondsToSchedulerTicks(getMinSyncLatency(), getSimulatedTimeResolution());
}

void SchedulerInterfaceForComponents::setQuantumHint(uint64_t sourceTicks, FrequencySource* source)
{
    setQuantumHint(sourceTicksToSchedulerTicks(sourceTicks, source, getSimulatedTimeResolution()));
}

void SchedulerInterfaceForComponents::setQuantumHint(uint64_t ticks)
{
    static GlobalSource tickSource(1.0 / getSimulatedTimeResolution());
    setQuantumHint(ticks, &tickSource);
}

double SchedulerInterfaceForComponents::getNextSyncPoint()
{
    return getSimulatedTimeResolution() * static_cast<double>(getNextSyncPoint(nullptr));
}

uint64_t SchedulerInterfaceForComponents::getNextSyncPoint(FrequencySource*)
{
    return secondsToSchedulerTicks(getNextSyncPoint(), getSimulatedTimeResolution());
}

uint64_t SchedulerInterfaceForComponents::getSyncInfo(uint64_t* minLatencyTicks, uint64_t* nextSyncPointTicks)
{
    *minLatencyTicks = getMinSyncLatency(nullptr);
    *nextSyncPointTicks = getNextSyncPoint(nullptr);
    return *nextSyncPointTicks;
}

double SchedulerInterfaceForComponents::getSyncInfo(double* minLatencySeconds, double* nextSyncPointSeconds)
{
    *minLatencySeconds = getMinSyncLatency();
    *nextSyncPointSeconds = getNextSyncPoint();
    return *nextSyncPointSeconds;
}

double SchedulerInterfaceForComponents::getCurrentSimulatedTime()
{
    return getSimulatedTimeResolution() * static_cast<double>(getCurrentSimulatedTime(nullptr));
}

uint64_t SchedulerInterfaceForComponents::getCurrentSimulatedTime(FrequencySource*)
{
    return secondsToSchedulerTicks(getCurrentSimulatedTime(), getSimulatedTimeResolution());
}

} // namespace v1_scheduler
} // namespace kq
