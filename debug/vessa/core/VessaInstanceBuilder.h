// The object through which a component describes its instance: the service
// add-ons it has, made on first use, its registers and other resources, the
// register read and update events derived from them with the breakpoints on
// those events, and its instance properties.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vessa {
namespace r0master {

class VessaInstance;
class VessaInstanceResource;
class VessaInstanceEvent;
class VessaInstanceBreakpoint;
class VessaInstanceMemory;
class VessaInstanceImage;
class VessaInstanceImage_Callback;
class VessaInstanceStep;
class VessaInstancePerInstanceExecution;
class VessaInstanceTable;
class VessaInstanceDisassembler;
class VessaInstanceDebuggableState;
class VessaInstanceSemihosting;
class VessaInstanceSyncLevel;
class RegisterEventEmitter;
struct BreakpointInfo;
struct EventSourceInfo;
struct ResourceEntry;
struct ResourceInfo;
struct RegisterInfo;
struct ResourceReadResult;
struct ResourceWriteValue;

// A register, for adding its bit fields. It holds the register's id, so it
// stays valid while the resource table grows.
class RegisterHandle
{
public:
    RegisterHandle(uint64_t rscId, VessaInstanceResource* resources) : rscId(rscId), resources(resources) {}

    ResourceInfo& info();
    RegisterInfo& registerInfo();
    RegisterHandle addBitField(const std::string& fieldName, uint64_t lsbOffset, uint64_t bitWidth,
                               const std::string& description);

private:
    ResourceEntry& entry();

    uint64_t rscId;
    VessaInstanceResource* resources;
};

class VessaInstanceBuilder
{
public:
    explicit VessaInstanceBuilder(VessaInstance* instance);
    ~VessaInstanceBuilder();
    VessaInstanceBuilder(const VessaInstanceBuilder&) = delete;
    VessaInstanceBuilder& operator=(const VessaInstanceBuilder&) = delete;

    VessaInstanceResource& getResource();
    VessaInstanceEvent& getEvent() { return *event; }
    VessaInstanceBreakpoint& getBreakpoint();
    VessaInstanceMemory& getMemory();
    VessaInstanceImage& getImage();
    VessaInstanceImage_Callback& getImageCallback();
    VessaInstanceStep& getStep();
    VessaInstancePerInstanceExecution& getPerInstanceExecution();
    VessaInstanceTable& getTable();
    VessaInstanceDisassembler& getDisassembler();
    VessaInstanceDebuggableState& getDebuggableState();
    VessaInstanceSemihosting& getSemihosting();
    VessaInstanceSyncLevel& getSyncLevel();

    void setPropertyCanonicalMsnScheme(const std::string& scheme);
    void setPropertyCanonicalRnScheme(const std::string& scheme);

    // Resources; all lie in the group begun last. All ones means absent.
    void beginResourceGroup(const std::string& name, const std::string& description, uint64_t firstSubRscId,
                            const std::string& cname);
    RegisterHandle addRegister(const std::string& name, uint64_t bitWidth, const std::string& description,
                               uint64_t addressOffset, uint64_t canonicalRn);
    RegisterHandle addNoValueRegister(const std::string& name, const std::string& description,
                                      const std::string& format);
    RegisterHandle addStringRegister(const std::string& name, const std::string& description);
    ResourceInfo& addNoValueResource(const std::string& name, const std::string& description,
                                     const std::string& format);
    ResourceInfo& addStringResource(const std::string& name, const std::string& description);
    ResourceInfo& addNumericResource(const std::string& name, uint64_t bitWidth, const std::string& description);
    void addTag(uint64_t rscId, const std::string& tagName);
    void addResourceIdToRegisterEvents(uint64_t rscId);
    // Copied into every resource added after the call.
    void setDefaultResourceDelegates(const std::function<int32_t(const ResourceInfo&, ResourceReadResult&)>& read,
                                     const std::function<int32_t(const ResourceInfo&, const ResourceWriteValue&)>& write);

    // Register events: open from begin to finalize; resources added while one
    // is open are associated with it.
    EventSourceInfo& beginRegisterReadEvent(const std::string& name, const std::string& description);
    EventSourceInfo& beginRegisterReadEvent(const std::string& name, RegisterEventEmitter* emitter);
    EventSourceInfo& beginRegisterUpdateEvent(const std::string& name, const std::string& description);
    EventSourceInfo& beginRegisterUpdateEvent(const std::string& name, RegisterEventEmitter* emitter);
    void finalizeRegisterReadEvents();
    void finalizeRegisterUpdateEvents();

    // Where the register-aware handlers pass the breakpoints they do not handle.
    void setBreakpointSetDelegate(const std::function<int32_t(BreakpointInfo&)>& delegate);
    void setBreakpointDeleteDelegate(const std::function<int32_t(const BreakpointInfo&)>& delegate);

private:
    struct RegisterEvent;

    ResourceEntry& addResource(const std::string& type, const std::string& name, const std::string& description,
                               bool isRegister, bool inEvents);
    EventSourceInfo& beginRegisterEvent(std::vector<std::unique_ptr<RegisterEvent>>& events, RegisterEvent*& current,
                                        bool update, const std::string& name, const std::string& description,
                                        RegisterEventEmitter* emitter);
    void finalizeRegisterEvents(std::vector<std::unique_ptr<RegisterEvent>>& events, RegisterEvent*& current,
                                bool update);
    uint64_t finalizeRegisterEvent(RegisterEvent* event, bool update);
    int32_t setBreakpoint(BreakpointInfo& breakpoint);
    int32_t deleteBreakpoint(const BreakpointInfo& breakpoint);

    VessaInstance* instance;
    std::unique_ptr<VessaInstanceResource> resource;
    std::unique_ptr<VessaInstanceEvent> event;
    std::unique_ptr<VessaInstanceBreakpoint> breakpoint;
    std::unique_ptr<VessaInstanceMemory> memory;
    std::unique_ptr<VessaInstanceImage> image;
    std::unique_ptr<VessaInstanceImage_Callback> imageCallback;
    std::unique_ptr<VessaInstanceStep> step;
    std::unique_ptr<VessaInstancePerInstanceExecution> perInstanceExecution;
    std::unique_ptr<VessaInstanceTable> table;
    std::unique_ptr<VessaInstanceDisassembler> disassembler;
    std::unique_ptr<VessaInstanceDebuggableState> debuggableState;
    std::unique_ptr<VessaInstanceSemihosting> semihosting;
    std::unique_ptr<VessaInstanceSyncLevel> syncLevel;
    std::vector<std::unique_ptr<RegisterEvent>> readEvents;
    std::vector<std::unique_ptr<RegisterEvent>> updateEvents;
    RegisterEvent* currentReadEvent = nullptr;
    RegisterEvent* currentUpdateEvent = nullptr;
    // Per register: its read emitter and its update emitter, either null.
    std::map<uint64_t, std::pair<RegisterEventEmitter*, RegisterEventEmitter*>> registerEmitters;
    std::function<int32_t(const ResourceInfo&, ResourceReadResult&)> defaultReadDelegate;
    std::function<int32_t(const ResourceInfo&, const ResourceWriteValue&)> defaultWriteDelegate;
    std::function<int32_t(BreakpointInfo&)> breakpointSetDelegate;
    std::function<int32_t(const BreakpointInfo&)> breakpointDeleteDelegate;
};

} // namespace r0master
} // namespace vessa
