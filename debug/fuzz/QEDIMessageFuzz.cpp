// Arbitrary bytes as QEDI messages: every record decoder at every protocol
// version stays within its message, and the server answers every call
// message with a response of its own number, or refuses it, never more.
#include "debug/qedi/plugin/QEDIIPCRemoteConnection.h"
#include "debug/qedi/server/QEDIServer.h"
#include "debug/tests/QEDITestTarget.h"
#include "host/network/tests/FuzzLoop.h"

#include <gtest/gtest.h>

namespace qedi_test {
namespace {

const uint32_t versions[] = {QEDI_VERSION_2_0, QEDI_VERSION_3_0, QEDI_VERSION_6_0, QEDI_VERSION_7_0, QEDI_VERSION_7_1};

kq_test::FuzzInput bytesOf(const std::vector<uint8_t>& message)
{
    return kq_test::FuzzInput(message.begin(), message.end());
}

TEST(QEDIMessageFuzz, RecordDecodersStayWithinTheMessage)
{
    QEDICallMarshaller marshaller;
    std::vector<kq_test::FuzzInput> seeds;
    for (uint32_t version : versions) {
        marshaller.setVersion(version);
        std::vector<uint8_t> message;
        WireWriter out(message);
        QEDIRegInfo_t symbolic;
        copyQEDIText(symbolic.name, "MODE");
        symbolic.display = QEDI_REGTYPE_SYMBOL;
        const char* names[] = {"user", "system"};
        symbolic.symbols = QEDIRegSymbols_t{2, names};
        marshaller.put(out, QEDITargetInfo_t(1, "Core", "board.core", "1", "d", "Core", 2, true, 0, "s", 0, "sd", true));
        marshaller.put(out, symbolic);
        marshaller.put(out, QEDIRegGroup_t(1, "group", 3, "Core"));
        marshaller.put(out, QEDIBptRequest_t());
        marshaller.put(out, QEDIMemSpaceInfo_t("Memory", "all", 0, 8, ~0ull, 1, 1, 0, 0, 0, 1, 0, 0));
        seeds.push_back(bytesOf(message));
    }
    kq_test::fuzz(seeds, 3000, 0x51ED1, [&](const kq_test::FuzzInput& input) {
        for (uint32_t version : versions) {
            marshaller.setVersion(version);
            WireReader in(input.data(), input.size());
            QEDIRegSymbolStore symbols;
            QEDITargetInfo_t info;
            QEDIRegInfo_t reg;
            QEDIRegGroup_t group;
            QEDIBptRequest_t request;
            QEDIMemSpaceInfo_t space;
            QEDITargetFeatures_t features;
            QEDIParameterValue_t value;
            QEDIFactoryErrorMessage_t error;
            marshaller.get(in, info);
            marshaller.get(in, reg, symbols);
            marshaller.get(in, group);
            marshaller.get(in, request);
            marshaller.get(in, space);
            marshaller.get(in, features);
            marshaller.get(in, value);
            marshaller.get(in, error);
            EXPECT_LE(in.remaining(), input.size());
            EXPECT_LT(strnlen(info.targetName, sizeof info.targetName), sizeof info.targetName);
            EXPECT_LT(strnlen(group.name, sizeof group.name), sizeof group.name);
            EXPECT_LE(reg.symbols.numSymbols, input.size());
        }
    });
}

TEST(QEDIMessageFuzz, ServerAnswersEveryCallWithItsOwnNumber)
{
    TestTarget target;
    QEDIIPCRemoteConnection::QEDIWrapperHostInterface host(&target);
    QEDICallReceiver responses;
    QEDICallMarshaller senderMarshaller;
    QEDICallSender sender(0, &senderMarshaller);
    QEDIServer server(&responses, &sender);
    server.attachTarget(&host);
    RecordingChannel channel;

    std::vector<kq_test::FuzzInput> seeds;
    auto call = [&](uint32_t number, std::initializer_list<uint32_t> words) {
        std::vector<uint8_t> message;
        WireWriter out(message);
        out.u32(QEDI_KIND_CALL);
        out.u32(number);
        for (uint32_t word : words)
            out.u32(word);
        seeds.push_back(bytesOf(message));
    };
    call(OXDI_REG_READ, {2, 0, 0, 0, 0, 1, 0, 0, 0, 0});
    call(OXDI_MEM_READ, {0, 0, 0x100, 16, 1, 0});
    call(OXDI_MEM_WRITE, {0, 0, 0x100, 4, 1, 0xAABBCCDD, 0});
    call(OXDI_REG_GETMAP, {0, 0, 10});
    call(OXDI_XFACE_BYPASS, {4, 0x41414141, 16});
    call(OXDI_SET_PARAMETERS, {1, 5, 3, 9, 0});
    call(QEDISimulationFactory_Instantiate, {0, 0xFFFFFFFF, 0});
    call(OXDI_BPT_SET, {0, 0, 0x100, 1});
    call(QEDI_EXEC_LOAD_APPLICATION, {5, 0x41414141, 0x01010041, 0});

    testing::internal::CaptureStderr();
    kq_test::fuzz(seeds, 4000, 0xC0DE, [&](const kq_test::FuzzInput& input) {
        channel.sent.clear();
        channel.version = QEDI_VERSION_2_0;
        server.handleRequest(QEDIRequest{uint32_t(input.size()), input.data(), &channel});
        ASSERT_LE(channel.sent.size(), 1u);
        if (channel.sent.empty() || input.size() < 8)
            return;
        WireReader answer(channel.sent[0].data(), channel.sent[0].size());
        WireReader asked(input.data(), input.size());
        EXPECT_EQ(QEDI_KIND_CALL, answer.u32());
        asked.u32();
        EXPECT_EQ(asked.u32(), answer.u32());
    });
    testing::internal::GetCapturedStderr();
}

} // namespace
} // namespace qedi_test
