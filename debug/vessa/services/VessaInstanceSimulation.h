// The add-on that presents the simulation as a whole: instantiation
// parameters and instantiation before it, reset, shutdown and the wait for
// instantiation after it, and the twenty simulation phases as events.
#pragma once

#include "debug/vessa/services/VessaInstanceEvent.h"
#include "debug/vessa/services/VessaInstanceResource.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vessa {
namespace r0master {

class VessaInstance;
class VessaReceivedRequest;

struct InstantiationError {
    std::string severity;
    std::string code;
    std::string message;
    std::string parameterName;
};

struct InstantiationResult {
    bool success = true;
    std::vector<InstantiationError> errors;
};

struct InstantiationParameterValue {
    std::string name;
    VessaValue value;
};

void writeInstantiationResult(VessaU64JsonWriter& writer, const InstantiationResult& result);
void readInstantiationResult(VessaU64JsonReader& reader, InstantiationResult& result);
void readInstantiationParameterValue(VessaU64JsonReader& reader, InstantiationParameterValue& value);
// The text a parameter takes from a value: a String as it is, an array of
// at most one word as that word in decimal (0 when empty); E_data_size_error
// for a longer array, E_type_mismatch for anything else, a Boolean or a plain
// number included.
int32_t instantiationParameterText(const VessaValue& value, std::string& text);

class VessaInstanceSimulation
{
public:
    static const int32_t phaseCount = 20;
    static const int32_t initialResetLeave = 11;
    static const int32_t resetLeave = 15;

    using InstantiateDelegate = std::function<int32_t(InstantiationResult& result)>;
    using ResetDelegate = std::function<int32_t(uint8_t flags)>;
    // E_ok once the shutdown is asked for: the owner then calls the answer
    // once, when it has taken the shutdown, at once or later and on any
    // thread, so that the thread that delivered the request never waits for
    // the one that takes it. Any other code is answered at once as a failure,
    // and the answer is not called.
    using ShutdownDelegate = std::function<int32_t(const std::function<void()>& answer)>;
    using GetParameterInfoDelegate = std::function<int32_t(std::vector<ResourceInfo>& parameters)>;
    using SetParameterValueDelegate = std::function<int32_t(const InstantiationParameterValue& value)>;

    explicit VessaInstanceSimulation(VessaInstance* instance);
    ~VessaInstanceSimulation();

    void attachTo(VessaInstance* owner);
    void enterPostInstantiationState();
    void setEventHandler(VessaInstanceEvent* events);
    void notifySimPhase(uint64_t time, int32_t phase);

    void setInstantiateDelegate(const InstantiateDelegate& delegate) { instantiateDelegate = delegate; }
    void setResetDelegate(const ResetDelegate& delegate) { resetDelegate = delegate; }
    void setRequestShutdownDelegate(const ShutdownDelegate& delegate) { requestShutdownDelegate = delegate; }
    void setSetParameterValueDelegate(const SetParameterValueDelegate& delegate) { setParameterValueDelegate = delegate; }
    void setGetParameterInfoDelegate(const GetParameterInfoDelegate& delegate, bool keepResult);

private:
    void simulation_getInstantiationParameterInfo(VessaReceivedRequest& request);
    void simulation_setInstantiationParameterValues(VessaReceivedRequest& request);
    void simulation_instantiate(VessaReceivedRequest& request);
    void simulation_requestShutdown(VessaReceivedRequest& request);
    void simulation_reset(VessaReceivedRequest& request);
    void simulation_waitForInstantiation(VessaReceivedRequest& request);
    // The empty result of a request that its handler does not answer itself.
    void answerLater(uint64_t requestId);

    VessaInstance* instance = nullptr;
    InstantiateDelegate instantiateDelegate;
    ResetDelegate resetDelegate;
    ShutdownDelegate requestShutdownDelegate;
    GetParameterInfoDelegate getParameterInfoDelegate;
    SetParameterValueDelegate setParameterValueDelegate;
    int32_t parameterInfoCacheMode = 0;
    std::vector<ResourceInfo> parameterInfos;
    std::mutex lock;
    std::vector<std::unique_ptr<VessaEventStreamSet>> phaseStreams;
    bool instantiated = false;
    std::vector<uint64_t> pendingWaits;
    // Accepted resets, answered in order as each reset has run.
    std::deque<uint64_t> pendingResets;
};

} // namespace r0master
} // namespace vessa
