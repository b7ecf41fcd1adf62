// Small helpers shared by the connector tests.
#pragma once

#include "Framework/Core/Components/ConnectorBase.h"
#include "Framework/Core/Components/InvokeBase.h"

#include <memory>
#include <string>
#include <vector>

namespace kq::testing {

// An implementation that logs each call under its tag and returns a fixed
// value.
struct Recorder
{
    std::vector<std::string>* log;
    std::string tag;
    int result = 0;

    int handle(int x)
    {
        log->push_back(tag + ":" + std::to_string(x));
        return result;
    }
    void notify() { log->push_back(tag); }
};

// A connector that counts how often its active behaviour list is asked for,
// which is once per resolution.
template <class Connector>
struct Counting : Connector
{
    int fetches = 0;

    const ConnectorBase::BehaviourList* getActiveBehaviourList() override
    {
        ++fetches;
        return Connector::getActiveBehaviourList();
    }
};

// Answers port connections with a chosen decision and forwards every call
// to a fixed list of targets.
class TestInterceptor : public Interceptor
{
public:
    class Targets : public CallList
    {
    public:
        explicit Targets(std::vector<InvokeBase*> hooks) : hooks(std::move(hooks)) {}
        InvokeBase* next(CallListState& state) override
        {
            return state.position < hooks.size() ? hooks[state.position++] : nullptr;
        }
        std::vector<InvokeBase*> hooks;
    };

    int decideDirectedConnect(InvokeBase&, InvokeBase&, const EdgeLabel*, bool compatible) override
    {
        return compatible ? GoOn : Refuse;
    }
    int decidePeerConnect(InvokeBase&, InvokeBase&, const EdgeLabel*, bool compatible) override
    {
        return compatible ? GoOn : Refuse;
    }
    int decidePortConnect(InvokeBase&, InvokeBase&, const EdgeLabel*) override { return portDecision; }
    void allLinksGone(InvokeBase&) override {}
    bool decideDirectedDisconnect(InvokeBase&, InvokeBase&) override { return false; }
    bool decidePeerDisconnect(InvokeBase&, InvokeBase&) override { return false; }
    bool decidePortDisconnect(InvokeBase&, InvokeBase&) override { return false; }
    void localChanged(InvokeBase&, bool) override {}
    void hookGone(InvokeBase&) override {}
    std::shared_ptr<CallList> makeCallList(InvokeBase&, int& tag) override
    {
        ++listsMade;
        tag = 7;
        return std::make_shared<Targets>(targets);
    }

    int portDecision = GoOn;
    std::vector<InvokeBase*> targets;
    int listsMade = 0;
};

} // namespace kq::testing
