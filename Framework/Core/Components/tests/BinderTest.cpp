#include "Framework/Core/Components/Binder.h"
#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/FunctionCallback.h"
#include "Framework/Core/Components/PeerConnector.h"
#include "Framework/Core/Components/tests/ConnectorTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace kq;
using kq::testing::Counting;

namespace {

struct First
{
    virtual ~First() {}
    int first = 1;
};

struct Second
{
    int offset = 10;
    int add(int x) { return offset + x; }
};

struct TwoBases : First, Second
{
};

TEST(Binder, MemberOfSecondBaseIsCalledWithThatBasePart)
{
    TwoBases component;
    component.offset = 20;
    ConnectorBase::Binding binding = makeBinding<&TwoBases::add>(&component);
    EXPECT_EQ(binding.object, static_cast<Second*>(&component));
    EXPECT_NE(binding.object, static_cast<void*>(&component));
    EXPECT_EQ(binding, makeBinding<&TwoBases::add>(&component));

    SlaveConnector<int(int)> connector;
    connector.bind<&TwoBases::add>(&component);
    connector.bind<&TwoBases::add>(&component);
    connector.removeLocalBinding(binding);
    ASSERT_EQ(connector.getLocalBindings().normalBindings.size(), 1u);
    EXPECT_EQ(connector(5), 25);
}

struct Handler
{
    explicit Handler(SlaveConnector<int()>& connector) { connector.bind<&Handler::value>(this); }
    virtual ~Handler() {}
    virtual int value() { return 1; }
};

struct DerivedHandler : Handler
{
    using Handler::Handler;
    int value() override { return 2; }
};

TEST(Binder, VirtualMemberBoundInBaseConstructorRunsTheOverride)
{
    SlaveConnector<int()> connector;
    DerivedHandler handler(connector);
    EXPECT_EQ(connector(), 2);
}

struct Gate
{
    std::vector<uint32_t> inputs;
    void input(uint32_t index, int level) { inputs.push_back(index * 100 + uint32_t(level)); }
};

TEST(Binder, IndexedBindingPassesTheElementIndex)
{
    Gate gate;
    std::vector<std::unique_ptr<PeerConnector<void(int)>>> elements;
    for (uint32_t i = 0; i < 16; ++i) {
        elements.push_back(std::make_unique<PeerConnector<void(int)>>());
        elements.back()->bindIndexed<&Gate::input>(i, &gate);
    }
    (*elements[9])(1);
    EXPECT_EQ(gate.inputs, std::vector<uint32_t>{901});
}

TEST(Binder, UnbindIndexedRemovesOnlyTheMatchingElement)
{
    Gate gate;
    Counting<SlaveConnector<void(int)>> connector;
    connector.bindIndexed<&Gate::input>(3, &gate);
    connector(0);
    int fetches = connector.fetches;

    connector.unbindIndexed<&Gate::input>(4, &gate);
    connector(1);
    EXPECT_EQ(connector.getOwnedBinderCount(), 1u);
    EXPECT_EQ(connector.fetches, fetches); // no notification, no new resolution

    connector.unbindIndexed<&Gate::input>(3, &gate);
    EXPECT_EQ(connector.getOwnedBinderCount(), 0u);
    EXPECT_TRUE(connector.getLocalBindings().normalBindings.empty());
    EXPECT_EQ(gate.inputs, (std::vector<uint32_t>{300, 301}));
}

TEST(Binder, UnbindOfAnUnboundMemberStillNotifies)
{
    Second component;
    Counting<SlaveConnector<int(int)>> connector;
    connector.addDefaultBinding(makeBinding<&Second::add>(&component));
    connector(1);
    int fetches = connector.fetches;
    connector.unbind<&Second::add>(&component);
    EXPECT_EQ(connector.getDefaultBindings().size(), 1u);
    connector(1);
    EXPECT_EQ(connector.fetches, fetches + 1);
}

bool lastFlag;
uint32_t held(uint32_t value, void* pointer, bool flag)
{
    lastFlag = flag;
    return value + (pointer ? 1 : 0);
}

TEST(FunctionCallback, HoldsAPlainFunctionOrNothing)
{
    FunctionCallback<uint32_t(uint32_t, void*, bool)> empty(nullptr);
    EXPECT_EQ(empty.object, nullptr);
    EXPECT_EQ(empty.function, nullptr);

    FunctionCallback<uint32_t(uint32_t, void*, bool)> callback(&held);
    EXPECT_EQ(callback.object, reinterpret_cast<void*>(&held));
    int anything = 0;
    EXPECT_EQ(callback.function(callback.object, 0xfffffffeu, &anything, true), 0xffffffffu);
    EXPECT_TRUE(lastFlag);
}

} // namespace
