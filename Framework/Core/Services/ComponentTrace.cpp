#include "Framework/Core/Services/ComponentTrace.h"

#include "Framework/Core/Services/EventSource.h"
#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/eslapi/QEDI.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace kq {

namespace {

bool nameBefore(const EventSourceBase* a, const EventSourceBase* b)
{
    return std::strcmp(a->GetName(), b->GetName()) < 0;
}

} // namespace

ComponentTrace::ComponentTrace()
{
    readShowHiddenSetting();
}

ComponentTrace::ComponentTrace(const char* typeName, const char* version) : featuresValid_(true)
{
    eslapi::copyQEDIText(features_.targetName, typeName);
    eslapi::copyQEDIText(features_.targetVersion, version);
    readShowHiddenSetting();
}

ComponentTrace::~ComponentTrace()
{
    // Sources that outlive the registry must not call back into it, and the
    // adopted ones then need not unlist themselves while they are deleted.
    for (SourceList* list : {&visible_, &hidden_})
        for (EventSourceBase* source : *list)
            source->setOwner(nullptr);
    for (EventSourceBase* source : owned_)
        delete source;
    for (TraceSourceSubscription* subscription : subscriptions_)
        subscription->trace_ = nullptr;
}

void TraceSourceSubscription::subscribe(ComponentTrace* trace, Handler handler)
{
    cancel();
    if (!trace)
        return;
    trace_ = trace;
    handler_ = std::move(handler);
    trace->subscriptions_.push_back(this);
}

void TraceSourceSubscription::cancel()
{
    if (trace_)
    {
        std::vector<TraceSourceSubscription*>& list = trace_->subscriptions_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    trace_ = nullptr;
    handler_ = nullptr;
}

void ComponentTrace::readShowHiddenSetting()
{
    std::string text;
    if (BKEnvironmentVariables::try_get_env("QUARN_SHOW_HIDDEN_TRACE_SOURCES", text))
        showHidden_ = std::strtol(text.c_str(), nullptr, 0) != 0;
}

eslapi::CAInterface* ComponentTrace::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                     eslapi::if_rev_t* actualRev)
{
    if (std::strcmp(ifName, IFNAME()) == 0 && minRev <= IFREVISION())
    {
        if (actualRev)
            *actualRev = IFREVISION();
        return this;
    }
    return owner_ ? owner_->ObtainInterface(ifName, minRev, actualRev) : nullptr;
}

void ComponentTrace::sortLists()
{
    if (!visibleSorted_)
    {
        std::stable_sort(visible_.begin(), visible_.end(), nameBefore);
        visibleSorted_ = true;
    }
    if (!hiddenSorted_)
    {
        std::stable_sort(hidden_.begin(), hidden_.end(), nameBefore);
        hiddenSorted_ = true;
    }
}

EventSourceBase* ComponentTrace::findByName(const SourceList& list, const char* name)
{
    auto it = std::lower_bound(list.begin(), list.end(), name, [](const EventSourceBase* source, const char* key) {
        return std::strcmp(source->GetName(), key) < 0;
    });
    if (it != list.end() && std::strcmp((*it)->GetName(), name) == 0)
        return *it;
    return nullptr;
}

uint32_t ComponentTrace::GetNumOfTraceSources()
{
    return static_cast<uint32_t>(visible_.size());
}

XTV::v1::TraceSource* ComponentTrace::GetTraceSource(const char* name)
{
    if (!name)
        return nullptr;
    sortLists();
    if (EventSourceBase* source = findByName(visible_, name))
        return source;
    return findByName(hidden_, name);
}

XTV::v1::TraceSource* ComponentTrace::GetTraceSource(uint32_t index)
{
    sortLists();
    return index < visible_.size() ? visible_[index] : nullptr;
}

uint32_t ComponentTrace::indexOfSource(const char* name)
{
    sortLists();
    EventSourceBase* source = findByName(visible_, name);
    if (!source)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(std::find(visible_.begin(), visible_.end(), source) - visible_.begin());
}

bool ComponentTrace::queryFeatures()
{
    if (!featuresValid_)
    {
        features_.targetName[0] = '\0';
        features_.targetVersion[0] = '\0';
        if (owner_ && owner_->QEDIXfaceGetFeatures(&features_) == eslapi::QEDI_STATUS_OK)
            featuresValid_ = true;
    }
    return featuresValid_;
}

const char* ComponentTrace::GetComponentTypeName()
{
    queryFeatures();
    return features_.targetName;
}

const char* ComponentTrace::GetComponentVersion()
{
    queryFeatures();
    return features_.targetVersion;
}

void ComponentTrace::listVisible(EventSourceBase* source)
{
    visible_.push_back(source);
    visibleSorted_ = false;
    // A handler may subscribe or cancel, so it walks a copy.
    const std::vector<TraceSourceSubscription*> subscriptions = subscriptions_;
    for (TraceSourceSubscription* subscription : subscriptions)
        subscription->handler_(source);
}

void ComponentTrace::addTraceSource(EventSourceBase* source)
{
    source->setOwner(this);
    listVisible(source);
}

void ComponentTrace::adoptTraceSource(EventSourceBase* source)
{
    owned_.push_back(source);
    addTraceSource(source);
}

void ComponentTrace::addHiddenTraceSource(EventSourceBase* source)
{
    source->setOwner(this);
    if (showHidden_)
        listVisible(source);
    else
    {
        hidden_.push_back(source);
        hiddenSorted_ = false;
    }
}

void ComponentTrace::adoptHiddenTraceSource(EventSourceBase* source)
{
    owned_.push_back(source);
    addHiddenTraceSource(source);
}

void ComponentTrace::removeTraceSource(EventSourceBase* source)
{
    // Removing keeps the remaining order, so a sorted list stays sorted.
    for (SourceList* list : {&visible_, &hidden_, &owned_})
        list->erase(std::remove(list->begin(), list->end(), source), list->end());
}

} // namespace kq
