// The trace registry of one component: its trace sources by name. It lives in
// the component's debug view, which sets itself as owner and offers the
// registry as "ComponentTraceInterface1" and "kq.ComponentTrace"; code that
// declares trace sources adds them here. Used on the simulation thread only.
#pragma once

#include "Framework/Core/eslapi/QEDITypes.h"
#include "Framework/Core/eslapi/XTVTrace.h"

#include <functional>
#include <string>
#include <vector>

namespace eslapi {
class QEDI;
}

namespace kq {

class ComponentTrace;
class EventSourceBase;

// Hears of every source that a component trace lists after the subscription,
// so that a debugger's view of the component can follow sources added late.
// Either side may end first.
class TraceSourceSubscription
{
public:
    typedef std::function<void(XTV::v1::TraceSource*)> Handler;

    TraceSourceSubscription() {}
    ~TraceSourceSubscription() { cancel(); }
    TraceSourceSubscription(const TraceSourceSubscription&) = delete;
    TraceSourceSubscription& operator=(const TraceSourceSubscription&) = delete;

    // Replaces an earlier subscription; a null trace only cancels.
    void subscribe(ComponentTrace* trace, Handler handler);
    void cancel();

private:
    friend class ComponentTrace;

    ComponentTrace* trace_ = nullptr;
    Handler handler_;
};

class ComponentTrace : public XTV::v1::ComponentTraceInterface
{
public:
    static eslapi::if_name_t KQ_IFNAME() { return "kq.ComponentTrace"; }
    static eslapi::if_rev_t KQ_IFREVISION() { return 0; }

    // Type name and version come from the owner's target features.
    ComponentTrace();
    // Type name and version as given; the owner is never asked.
    ComponentTrace(const char* typeName, const char* version);
    // Deletes the sources it adopted; the others are told that the registry
    // is gone.
    ~ComponentTrace() override;
    ComponentTrace(const ComponentTrace&) = delete;
    ComponentTrace& operator=(const ComponentTrace&) = delete;

    // Answers "ComponentTraceInterface1" up to revision 2 itself and passes
    // every other request to the owner.
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    uint32_t GetNumOfTraceSources() override;
    XTV::v1::TraceSource* GetTraceSource(const char* name) override;
    XTV::v1::TraceSource* GetTraceSource(uint32_t index) override;
    eslapi::CAInterface* GetExtension() override { return nullptr; }
    const char* GetComponentTypeName() override;
    const char* GetComponentVersion() override;

    void setOwner(eslapi::QEDI* owner) { owner_ = owner; }
    eslapi::QEDI* owner() const { return owner_; }

    void addTraceSource(EventSourceBase* source);
    void adoptTraceSource(EventSourceBase* source);
    // Hidden sources are found by name but not listed, unless
    // QUARN_SHOW_HIDDEN_TRACE_SOURCES was set when the registry was made.
    void addHiddenTraceSource(EventSourceBase* source);
    void adoptHiddenTraceSource(EventSourceBase* source);
    // Called by a source that is destroyed before its registry, so that no
    // lookup reaches it afterwards.
    void removeTraceSource(EventSourceBase* source);

    // Position of the visible source with that name in name order, or 0xFFFFFFFF.
    uint32_t indexOfSource(const char* name);

private:
    friend class TraceSourceSubscription;
    typedef std::vector<EventSourceBase*> SourceList;

    void listVisible(EventSourceBase* source);

    void readShowHiddenSetting();
    void sortLists();
    bool queryFeatures();
    static EventSourceBase* findByName(const SourceList& list, const char* name);

    eslapi::QEDI* owner_ = nullptr;
    eslapi::QEDITargetFeatures_t features_;
    bool featuresValid_ = false;
    SourceList visible_;
    SourceList hidden_;
    SourceList owned_;
    std::vector<TraceSourceSubscription*> subscriptions_;
    bool visibleSorted_ = true;
    bool hiddenSorted_ = true;
    bool showHidden_ = false;
};

} // namespace kq
