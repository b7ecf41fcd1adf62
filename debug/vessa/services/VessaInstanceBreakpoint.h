// The breakpoint add-on of an instance: the table of breakpoints clients set,
// their checks and ids, the owner's delegates that put each breakpoint in
// place, and the hit event the owner reports hits through.
#pragma once

#include "debug/vessa/core/VessaValue.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vessa {

class VessaU64JsonWriter;

namespace r0master {

class VessaInstance;
class VessaInstanceEvent;
class VessaEventStreamSet;
class VessaReceivedRequest;

struct BreakpointInfo {
    uint64_t bptId = ~uint64_t(0);
    std::string type;
    uint64_t address = ~uint64_t(0);
    uint64_t size = 0;
    uint64_t spaceId = ~uint64_t(0);
    uint64_t rscId = ~uint64_t(0);
    std::string rwMode;
    bool dontStop = false;
    uint64_t instId = 0;
    std::map<std::string, VessaValue> conditions;
};

struct BreakpointConditionInfo {
    std::string name;
    std::string type;
    std::string description;
    std::vector<std::string> bptTypes;
};

void writeBreakpointInfo(VessaU64JsonWriter& writer, const BreakpointInfo& info);

using BreakpointSetDelegate = std::function<int32_t(BreakpointInfo& breakpoint)>;
using BreakpointDeleteDelegate = std::function<int32_t(const BreakpointInfo& breakpoint)>;

class VessaInstanceBreakpoint
{
public:
    explicit VessaInstanceBreakpoint(VessaInstance* instance = nullptr);
    ~VessaInstanceBreakpoint();

    void attachTo(VessaInstance* owner);
    void setEventHandler(VessaInstanceEvent* events);
    void setBreakpointSetDelegate(const BreakpointSetDelegate& delegate) { setDelegate = delegate; }
    void setBreakpointDeleteDelegate(const BreakpointDeleteDelegate& delegate) { deleteDelegate = delegate; }
    void addCondition(const std::string& name, const std::string& type, const std::string& description,
                      std::vector<std::string> bptTypes);
    const BreakpointInfo* getBreakpointInfo(uint64_t bptId) const;

    // Hit reports of the owner, for breakpoints that are set.
    void notifyBreakpointHit(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId);
    void notifyBreakpointHitData(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId, uint64_t accessAddr,
                                 uint64_t accessSize, const std::string& accessRw, const std::vector<uint64_t>& data);
    void notifyBreakpointHitRegister(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId,
                                     const std::string& accessRw, const std::vector<uint64_t>& data);

private:
    struct Action {
        uint64_t esId;
        bool enable;
    };

    void breakpoint_set(VessaReceivedRequest& request);
    void breakpoint_delete(VessaReceivedRequest& request);
    void breakpoint_getList(VessaReceivedRequest& request);
    void breakpoint_getAdditionalConditions(VessaReceivedRequest& request);
    bool checkConditions(VessaReceivedRequest& request, const BreakpointInfo& breakpoint);
    const BreakpointInfo& beginHit(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId);

    VessaInstance* instance = nullptr;
    std::unique_ptr<VessaEventStreamSet> hitStreams;
    std::vector<BreakpointInfo> breakpoints;
    std::vector<uint64_t> freeIds;
    std::map<uint64_t, Action> actions;
    std::vector<BreakpointConditionInfo> conditions;
    BreakpointSetDelegate setDelegate;
    BreakpointDeleteDelegate deleteDelegate;
};

} // namespace r0master
} // namespace vessa
