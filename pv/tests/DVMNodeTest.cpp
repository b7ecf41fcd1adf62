#include "pv/DVMNode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

namespace {

using testing::HasSubstr;

// A node that counts the messages it handles and answers as told.
class CountingNode : public DVMNodeSimpleImpl
{
public:
    explicit CountingNode(const std::string& name, DVM::error_response_t answer = DVM::ResponseOK)
        : DVMNodeSimpleImpl(name), answer(answer)
    {
    }

    DVM::error_response_t handleLocally(DVMNode*, int, DVM::Message*) override
    {
        ++handled;
        return answer;
    }

    int handled = 0;
    DVM::error_response_t answer;
};

// Makes b a downstream neighbour of a through a's port index, and a an
// upstream neighbour of b, as discovery through one bus link would.
void link(DVMNodeSimpleImpl& a, uint32_t portIndex, DVMNodeSimpleImpl& b, int arcId = 0)
{
    a.discoverDownstreamVia([&](DVM::DownstreamVisitor* v) { b.portArc(arcId)->discoverDownstream(v); }, portIndex,
                            1u << portIndex);
    b.discoverUpstreamVia([&](DVM::UpstreamVisitor* v) { a.portArc(arcId)->discoverUpstream(v); }, 0, 1);
}

TEST(DVMNode, RediscoveryThroughTheSameArcMergesTheMasks)
{
    DVMNodeSimpleImpl a("a");
    DVMNodeSimpleImpl b("b");
    a.discoverDownstreamVia([&](DVM::DownstreamVisitor* v) { b.portArc(7)->discoverDownstream(v); }, 0, 0x1);
    a.discoverDownstreamVia([&](DVM::DownstreamVisitor* v) { b.portArc(7)->discoverDownstream(v); }, 1, 0x2);
    ASSERT_EQ(1u, a.downstream.records.size());
    EXPECT_EQ(0x3u, a.downstream.records[0].portMask);
    EXPECT_EQ(0u, a.downstream.records[0].portIndex);
    EXPECT_EQ(7, a.downstream.records[0].arcId);

    a.discoverDownstreamVia([&](DVM::DownstreamVisitor* v) { b.portArc(8)->discoverDownstream(v); }, 2, 0x4);
    ASSERT_EQ(2u, a.downstream.records.size());
    EXPECT_EQ((std::vector<bool>{true, false, true}), a.arcPortBitmap(false));
    EXPECT_TRUE(a.arcPortBitmap(true).empty());
    EXPECT_TRUE(a.downstream.contexts.empty());
}

TEST(DVMNode, PortArcIsOnePerArcId)
{
    DVMNodeSimpleImpl node("n");
    DVMNode::PortArc* five = node.portArc(5);
    EXPECT_EQ(five, node.portArc(5));
    EXPECT_NE(five, node.portArc(6));
    EXPECT_EQ(&node, five->node);
}

TEST(DVMNode, DeliveryFollowsTheDirectionAndTheWorstAnswerWins)
{
    CountingNode top("top");
    CountingNode middle("middle");
    CountingNode left("left");
    CountingNode right("right", DVM::ResponseError);
    link(top, 0, middle);
    link(middle, 0, left);
    link(middle, 1, right);
    DVM::Sync sync;

    // From below: local handling, then upwards only.
    EXPECT_EQ(DVM::ResponseOK, middle.handleUpstreamMessageFromDownstream(&left, 0, &sync));
    EXPECT_EQ(1, top.handled);
    EXPECT_EQ(0, left.handled + right.handled);

    // From above: both directions, never back to the sender.
    EXPECT_EQ(DVM::ResponseError, middle.handleDownstreamMessageFromUpstream(&top, 0, &sync));
    EXPECT_EQ(1, top.handled);
    EXPECT_EQ(1, left.handled);
    EXPECT_EQ(1, right.handled);

    EXPECT_EQ(DVM::ResponseOK, middle.sendDownstreamToPorts(&sync, {true}, nullptr));
    EXPECT_EQ(2, left.handled);
    EXPECT_EQ(1, right.handled);
}

TEST(DVMNode, PortMaskLimitsBroadcastsButNotPortSends)
{
    CountingNode top("top");
    CountingNode below("below", DVM::ResponseError);
    link(top, 0, below);
    top.portMask = 0;
    DVM::Hint hint;
    EXPECT_EQ(DVM::ResponseOK, top.broadcast(&hint, nullptr));
    EXPECT_EQ(0, below.handled);
    EXPECT_EQ(DVM::ResponseError, top.sendDownstreamToPorts(&hint, {true}, nullptr));
    EXPECT_EQ(1, below.handled);
    EXPECT_EQ(DVM::ResponseOK, top.sendDownstreamToPorts(&hint, {false}, nullptr));
    EXPECT_EQ(DVM::ResponseOK, top.sendDownstreamToPorts(&hint, {}, nullptr));
}

TEST(DVMNode, DeliveryLoopIsReportedOnceAndDepthsRecover)
{
    // Each is the other's upstream neighbour: a message from below never ends.
    CountingNode a("a");
    CountingNode b("b");
    a.upstream.contexts.emplace_back(1, 0);
    a.upstream.visit(&b, 0);
    a.upstream.contexts.clear();
    b.upstream.contexts.emplace_back(1, 0);
    b.upstream.visit(&a, 0);
    b.upstream.contexts.clear();

    DVM::Sync sync;
    testing::internal::CaptureStderr();
    DVM::error_response_t answer = a.handleUpstreamMessageFromDownstream(nullptr, 0, &sync);
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(DVM::ResponseOK, answer);
    EXPECT_EQ(0, report.find("Potential infinite loop involving nodes:-\n"));
    EXPECT_EQ(report.rfind("Potential infinite loop"), report.find("Potential infinite loop"));
    EXPECT_THAT(report, HasSubstr(" : a\n"));
    EXPECT_THAT(report, HasSubstr(" : b\n"));
    EXPECT_EQ(0, a.upstream.depth);
    EXPECT_EQ(0, b.upstream.depth);
}

TEST(DVMNode, EleventhNestedDiscoveryContextThrowsAndTheStackEmpties)
{
    DVMNodeSimpleImpl node("self");
    int entered = 0;
    std::function<void(DVM::DownstreamVisitor*)> recurse = [&](DVM::DownstreamVisitor*) {
        ++entered;
        node.discoverDownstreamVia(recurse, 0, 1);
    };
    testing::internal::CaptureStderr();
    node.discoverDownstreamVia(recurse, 0, 1);
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(10, entered);
    EXPECT_TRUE(node.downstream.contexts.empty());
    EXPECT_EQ(0, report.find("Potential infinite loop involving nodes:-\n"));
    EXPECT_EQ(report.rfind("Potential infinite loop"), report.find("Potential infinite loop"));

    // Discovery still works afterwards.
    DVMNodeSimpleImpl other("other");
    node.discoverDownstreamVia([&](DVM::DownstreamVisitor* v) { other.portArc(0)->discoverDownstream(v); }, 0, 1);
    EXPECT_EQ(1u, node.downstream.records.size());
}

TEST(DVMNode, DumpListsBothSides)
{
    DVMNodeSimpleImpl lonely("lonely");
    std::ostringstream empty;
    lonely.dump(empty, ">");
    EXPECT_EQ(">DVMNode : lonely\n>    Upstream-nodes:-\n>    Downstream-nodes:-\n", empty.str());

    DVMNodeSimpleImpl top("top");
    DVMNodeSimpleImpl n("n");
    top.discoverDownstreamVia([&](DVM::DownstreamVisitor* v) { n.portArc(12)->discoverDownstream(v); }, 3, 0x1A);
    std::ostringstream os;
    top.dump(os, "");
    EXPECT_EQ("DVMNode : top\n    Upstream-nodes:-\n    Downstream-nodes:-\n" + std::string(39, ' ') +
                  "n : 0x1a : id:12\n",
              os.str());
    os << 10;
    EXPECT_THAT(os.str(), testing::EndsWith("10"));
}

// The mask is lowercase hexadecimal without a base prefix and the arc id
// plain decimal whatever the stream is set to; the stream is left in decimal
// and otherwise as it was.
TEST(DVMNode, DumpWritesTheSameOnAnyStream)
{
    DVMNodeSimpleImpl top("top");
    DVMNodeSimpleImpl n("n");
    top.discoverDownstreamVia([&](DVM::DownstreamVisitor* v) { n.portArc(12)->discoverDownstream(v); }, 3, 0x1A);
    std::ostringstream os;
    os << std::hex << std::uppercase << std::showbase << std::showpos << std::left << std::setfill('*');
    top.dump(os, "");
    EXPECT_THAT(os.str(), testing::EndsWith(std::string(39, ' ') + "n : 0x1a : id:12\n"));
    EXPECT_EQ(std::ios_base::uppercase | std::ios_base::showbase | std::ios_base::showpos | std::ios_base::left |
                  std::ios_base::dec | std::ios_base::skipws,
              os.flags());
    EXPECT_EQ('*', os.fill());
}

TEST(DVMNode, SetNameReplacesTheName)
{
    DVMNodeSimpleImpl node("old");
    node.setName("new");
    EXPECT_EQ("new", node.getName());
    EXPECT_EQ(&node, node.identity());
}

} // namespace
