// The interface through which an interceptor installed in an interception
// hook decides about connections and supplies the targets of forwarded calls.
#pragma once

#include "Framework/Core/Components/CallId.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kq {

class InvokeBase;
class Port;

class Interceptor
{
public:
    // Answers of the connect decisions.
    enum ConnectDecision
    {
        GoOn = 0,
        // Connectors: refused. Ports: the behaviours connect, the built-in
        // connectors do not.
        Decline = 1,
        AcceptWithoutLinking = 2,
        Refuse = 3
    };

    // A label attached to one connection.
    class EdgeLabel
    {
    public:
        EdgeLabel(Interceptor* interceptor, int tag) : interceptor(interceptor), tag(tag) {}
        virtual ~EdgeLabel() {}

        // The label of the edge from one port to another, for a port
        // connection made under this label.
        virtual std::shared_ptr<EdgeLabel> makePortEdgeLabel(Port& from, Port& to) = 0;

        Interceptor* const interceptor;
        const int tag;
    };

    class CallList;

    // What a call list is handed on every step of a forwarding walk; the list
    // may use and advance it as it likes.
    struct CallListState
    {
        std::shared_ptr<CallList> list;
        int tag;
        InvokeBase* hook;
        CallId incoming;
        uint64_t position;
    };

    // The targets of calls forwarded from one hook.
    class CallList
    {
    public:
        virtual ~CallList() {}

        // The hook of the next target connector, or null when the walk is over.
        virtual InvokeBase* next(CallListState& state) = 0;

        // Cleared by the interceptor when the list goes stale; the hook then
        // fetches a new one.
        std::atomic<bool> valid{true};
    };

    virtual ~Interceptor() {}

    virtual int decideDirectedConnect(InvokeBase& hook, InvokeBase& peer, const EdgeLabel* label,
                                      bool compatible) = 0;
    virtual int decidePeerConnect(InvokeBase& hook, InvokeBase& peer, const EdgeLabel* label,
                                  bool compatible) = 0;
    virtual int decidePortConnect(InvokeBase& hook, InvokeBase& peer, const EdgeLabel* label) = 0;
    virtual void allLinksGone(InvokeBase& hook) = 0;
    // True when the interceptor handled the disconnection itself.
    virtual bool decideDirectedDisconnect(InvokeBase& hook, InvokeBase& peer) = 0;
    virtual bool decidePeerDisconnect(InvokeBase& hook, InvokeBase& peer) = 0;
    virtual bool decidePortDisconnect(InvokeBase& hook, InvokeBase& peer) = 0;
    virtual void localChanged(InvokeBase& hook, bool local) = 0;
    virtual void hookGone(InvokeBase& hook) = 0;
    // The call list of the hook and its tag; null when it has none.
    virtual std::shared_ptr<CallList> makeCallList(InvokeBase& hook, int& tag) = 0;
};

using EdgeLabelPtr = std::shared_ptr<Interceptor::EdgeLabel>;

} // namespace kq
