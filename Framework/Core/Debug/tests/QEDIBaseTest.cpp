// The debug view as an object: its interfaces, features, last error and
// parameters, and its answers to malformed debugger requests.
#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Debug/SQEDI.h"
#include "Framework/Core/Debug/tests/QEDITestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace eslapi;
using namespace kq_testing;
using ::testing::HasSubstr;

TEST(QEDIBaseObject, FreshViewDescribesItselfAsBareQEDI)
{
    kq::QEDIBase view("cpu", nullptr);
    QEDITargetFeatures_t features;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIXfaceGetFeatures(&features));
    EXPECT_STREQ("QEDI", features.targetName);
    EXPECT_STREQ("1.0", features.targetVersion);
    EXPECT_EQ(1u, features.nrResetLevels);
    EXPECT_EQ(6u, features.nrExecModes);
    EXPECT_EQ(0xFFFFFFFFu, features.nPCRegNum);
    EXPECT_EQ(0xFFFFFFFFu, features.nExtendedTargetFeaturesRegNum);
    EXPECT_FALSE(features.nExtendedTargetFeaturesRegNumValid);
    EXPECT_EQ(0u, features.nrMemSpaces);
    EXPECT_EQ(0u, features.nrRegisterGroups);
    EXPECT_EQ(0u, features.nrBreakpointsAvailable);
    EXPECT_EQ(0u, features.handledBreakpoints);
    EXPECT_EQ(QEDI_STATUS_IllegalArgument, view.QEDIXfaceGetFeatures(nullptr));
}

TEST(QEDIBaseObject, AnswersItsInterfacesAtTheirRevisions)
{
    kq::QEDIBase view("cpu", nullptr);
    if_rev_t revision = 99;
    EXPECT_EQ(static_cast<CAInterface*>(&view), view.ObtainInterface("eslapi.CAInterface", 0, nullptr));
    EXPECT_EQ(static_cast<CAInterface*>(&view.getInterfaceRegistry()),
              view.ObtainInterface("eslapi.CAInterfaceRegistry", 0, nullptr));
    EXPECT_EQ(static_cast<CAInterface*>(&view), view.ObtainInterface("eslapi.QEDI2", 0, nullptr));
    EXPECT_EQ(static_cast<CAInterface*>(&view.getComponentTrace()),
              view.ObtainInterface("ComponentTraceInterface1", 2, &revision));
    EXPECT_EQ(2u, revision);
    EXPECT_EQ(static_cast<CAInterface*>(&view.getComponentTrace()),
              view.ObtainInterface("kq.ComponentTrace", 0, nullptr));
    CAInterface* reduced = view.ObtainInterface("eslapi.SQEDI2", 0, nullptr);
    ASSERT_NE(nullptr, reduced);
    EXPECT_NE(static_cast<CAInterface*>(&view), reduced);
    EXPECT_EQ(nullptr, view.ObtainInterface("eslapi.QEDI2", 1, &revision));
    EXPECT_EQ(nullptr, view.ObtainInterface("no.such.Interface", 0, nullptr));
}

TEST(QEDIBaseObject, TooNewTraceInterfaceRevisionIsReported)
{
    kq::QEDIBase view("cpu", nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, view.ObtainInterface("ComponentTraceInterface1", 3, nullptr));
    EXPECT_EQ(nullptr, view.ObtainInterface("SystemTraceInterface1", 1, nullptr));
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(printed, HasSubstr("Error: Newer revision '3' of interface 'ComponentTraceInterface1' requested than "
                                   "available (2).\nYou need a newer release of the model to work with this trace "
                                   "plugin.\n"));
    EXPECT_THAT(printed, HasSubstr("revision '1' of interface 'SystemTraceInterface1' requested than available (0)"));
}

TEST(QEDIBaseObject, PhysicalToVirtualNamesNoSpace)
{
    kq::QEDIBase view("cpu", nullptr);
    QEDIAddrComplete_t address;
    address.location = QEDIAddr_t(0, 0x1000);
    QEDIAddrComplete_t result = view.PhysicalToVirtual(address);
    EXPECT_EQ(0u, result.overlay);
    EXPECT_EQ(0xFFFFFFFFu, result.location.spaceId);
    EXPECT_EQ(0u, result.location.addr);
}

TEST(QEDIBaseObject, UnsupportedOperationsWriteNothing)
{
    kq::QEDIBase view("cpu", nullptr);
    uint32_t count = 77;
    uint64_t words[2] = {5, 5};
    uint32_t numbers[2] = {5, 5};
    uint8_t bytes[2] = {5, 5};
    bool flags[2] = {true, true};
    QEDIException_t exception;
    QEDIPipeStage_t stage;
    QEDIPipeStageField_t field;
    field.registerId = 5;
    QEDICacheInfo_t cache;
    cache.cacheLineSize = 5;
    std::function<QEDIReturn_t()> calls[] = {
        [&] { return view.QEDIExecGetExceptions(0, 1, &count, &exception); },
        [&] { return view.QEDIExecAssertException(0, 0); },
        [&] { return view.QEDIExecGetPipeStages(0, 1, &count, &stage); },
        [&] { return view.QEDIExecGetPipeStageFields(0, 1, &count, &field); },
        [&] { return view.QEDIExecUnloadApplication("app.axf"); },
        [&] { return view.QEDICommitedPCs(0, 2, &count, words); },
        [&] { return view.QEDIGetOverlays(0, 2, &count, numbers); },
        [&] { return view.QEDIGetCacheInfo(0, &cache); },
        [&] { return view.QEDICacheRead(QEDIAddr_t(0, 0), 1, bytes, bytes, flags, flags, &count, 0); },
        [&] { return view.QEDICacheWrite(QEDIAddr_t(0, 0), 1, bytes, bytes, flags, flags, &count, 0); },
    };
    for (auto& call : calls)
        EXPECT_EQ(QEDI_STATUS_CmdNotSupported, call());
    EXPECT_EQ(77u, count);
    EXPECT_EQ(5u, words[0]);
    EXPECT_EQ(5u, numbers[0]);
    EXPECT_EQ(5, bytes[0]);
    EXPECT_TRUE(flags[0]);
    EXPECT_EQ(5u, field.registerId);
    EXPECT_EQ(5u, cache.cacheLineSize);
}

TEST(QEDIBaseObject, ModifyTargetFeaturesHookMayAmendOrFail)
{
    struct Hook
    {
        QEDIReturn_t amend(QEDITargetFeatures_t* features)
        {
            if (fail)
                throw std::runtime_error("hook failed");
            features->nrBreakpointsAvailable = 5;
            return QEDI_STATUS_OK;
        }
        bool fail = false;
    } hook;
    kq::QEDIBase view("cpu", nullptr);
    kq::UserQEDIImplementationProtocol component;
    component.QEDIModifyTargetFeatures.bind<&Hook::amend>(&hook);
    view.getUserImplementationPort().connectTo(component);

    QEDITargetFeatures_t features;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIXfaceGetFeatures(&features));
    EXPECT_EQ(5u, features.nrBreakpointsAvailable);

    hook.fail = true;
    EXPECT_EQ(QEDI_STATUS_GeneralError, view.QEDIXfaceGetFeatures(&features));
    char text[64];
    uint32_t length = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIXfaceGetError(sizeof(text), &length, text));
    EXPECT_STREQ("hook failed", text);
}

TEST(QEDIBaseErrors, LastErrorIsReturnedOnceAndCutToTheAskedLength)
{
    kq::QEDIBase view("cpu", nullptr);
    EXPECT_EQ(QEDI_STATUS_GeneralError, view.QEDIBptConfigure(77, QEDI_BPT_Enable));

    char text[16];
    std::memset(text, 'x', sizeof(text));
    uint32_t length = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIXfaceGetError(10, &length, text));
    EXPECT_EQ(10u, length);
    EXPECT_EQ(0, std::memcmp(text, "Error in Q", 10));
    EXPECT_EQ('x', text[10]);

    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIXfaceGetError(sizeof(text), &length, text));
    EXPECT_EQ(0u, length);
    EXPECT_STREQ("", text);
}

TEST(QEDIBaseErrors, FullTextCarriesPrefixAndMessage)
{
    kq::QEDIBase view("cpu", nullptr);
    view.QEDIBptConfigure(77, QEDI_BPT_Disable);
    char text[256];
    uint32_t length = 0;
    view.QEDIXfaceGetError(sizeof(text), &length, text);
    EXPECT_STREQ("Error in QEDI: QEDIBptConfigure(): No breakpoint with id=77 found.", text);
    EXPECT_EQ(std::strlen(text), length);
}

TEST(QEDIBaseErrors, OverlongErrorIsCutTo1023Characters)
{
    kq::QEDIBase view("cpu", nullptr);
    std::string longText(3000, 'a');
    view.setLastError("%s", longText.c_str());
    std::vector<char> text(4096, 'x');
    uint32_t length = 0;
    view.QEDIXfaceGetError(static_cast<uint32_t>(text.size()), &length, text.data());
    EXPECT_EQ(1023u, length);
    EXPECT_EQ('\0', text[1023]);
}

// The QEDI server's receiver and the simulation thread fail calls on one view
// at the same time: a debugger reads one whole text or none, never a mixture.
TEST(QEDIBaseErrors, ErrorsFromSeveralThreadsAreReadWhole)
{
    kq::QEDIBase view("cpu", nullptr);
    const std::string texts[] = {std::string(40, 'a'), std::string(900, 'b')};
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (const std::string& mine : texts)
        writers.emplace_back([&view, &done, &mine] {
            while (!done)
                view.setLastError("%s", mine.c_str());
        });
    std::vector<char> text(1024);
    size_t torn = 0;
    for (int read = 0; read < 500000; ++read) {
        uint32_t length = 0;
        view.QEDIXfaceGetError(static_cast<uint32_t>(text.size()), &length, text.data());
        const std::string got(text.data(), length);
        if (!got.empty() && got != "Error in QEDI: " + texts[0] && got != "Error in QEDI: " + texts[1])
            ++torn;
    }
    done = true;
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(0u, torn);
}

class QEDIParameters : public ::testing::Test
{
protected:
    QEDIParameters()
    {
        table.emplace_back(10, "name", QEDI_PARAM_STRING, "", 0, 0, 0, 0, "default text");
        table.emplace_back(11, "count", QEDI_PARAM_INT, "", 0, 0, 100, 7, "");
        table.emplace_back(12, "enabled", QEDI_PARAM_BOOL, "", 0, 0, 1, 0, "");
        params["count"].assign("0x20");
        params["enabled"].assign("1");
        view.initParameterValues(table.data(), static_cast<uint32_t>(table.size()), params);
    }

    std::vector<QEDIParameterInfo_t> table;
    kq::Params params;
    kq::QEDIBase view{"cpu", nullptr};
};

TEST_F(QEDIParameters, ListsDescriptionsInPages)
{
    QEDIParameterInfo_t infos[3];
    uint32_t count = 99;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIGetParameters(1, 5, &count, infos));
    ASSERT_EQ(2u, count);
    EXPECT_STREQ("count", infos[0].name);
    EXPECT_STREQ("enabled", infos[1].name);
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIGetParameters(3, 5, &count, infos));
    EXPECT_EQ(0u, count);
}

TEST_F(QEDIParameters, FindsADescriptionByExactName)
{
    QEDIParameterInfo_t info;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIGetParameterInfo("count", &info));
    EXPECT_EQ(11u, info.id);
    EXPECT_EQ(QEDI_STATUS_GeneralError, view.QEDIGetParameterInfo("Count", &info));
}

TEST_F(QEDIParameters, DescriptionsOutliveTheTableTheyCameFrom)
{
    QEDIParameterInfo_t wide(20, "", QEDI_PARAM_STRING, "wide", 1, -5, 5, 3, "");
    std::memset(wide.name, 'w', sizeof wide.name);
    std::memset(wide.defaultString, 'd', sizeof wide.defaultString - 1);
    std::vector<QEDIParameterInfo_t> later = {wide};
    view.addParameters(nullptr, 0, later.data(), 1);
    later.assign(1, QEDIParameterInfo_t());
    table.assign(table.size(), QEDIParameterInfo_t());

    QEDIParameterInfo_t infos[4];
    uint32_t count = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIGetParameters(0, 4, &count, infos));
    ASSERT_EQ(4u, count);
    EXPECT_EQ(10u, infos[0].id);
    EXPECT_STREQ("name", infos[0].name);
    EXPECT_STREQ("default text", infos[0].defaultString);
    EXPECT_EQ(100, infos[1].maxValue);
    EXPECT_EQ(7, infos[1].defaultValue);
    // A text that fills its field comes back as it was given, unterminated.
    EXPECT_EQ(0, std::memcmp(wide.name, infos[3].name, sizeof wide.name));
    EXPECT_STREQ(wide.defaultString, infos[3].defaultString);
    EXPECT_EQ(-5, infos[3].minValue);
    EXPECT_EQ(1u, infos[3].isRunTime);
}

TEST_F(QEDIParameters, ValuesComeFromTheInstanceOrTheDefault)
{
    QEDIParameterValue_t values[3];
    values[0] = QEDIParameterValue_t(10, QEDI_PARAM_STRING, 0, nullptr);
    values[1] = QEDIParameterValue_t(11, QEDI_PARAM_INT, 0, nullptr);
    values[2] = QEDIParameterValue_t(12, QEDI_PARAM_BOOL, 0, nullptr);
    uint32_t read = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIGetParameterValues(3, &read, values));
    EXPECT_EQ(3u, read);
    EXPECT_STREQ("default text", values[0].stringValue);
    EXPECT_EQ(0x20, values[1].intValue);
    EXPECT_EQ(1, values[2].intValue);
}

TEST_F(QEDIParameters, ReadingStopsAtAnInvalidDataTypeOrUnknownId)
{
    QEDIParameterValue_t values[3];
    values[0] = QEDIParameterValue_t(11, QEDI_PARAM_INT, 0, nullptr);
    values[1] = QEDIParameterValue_t(12, QEDI_PARAM_INVALID, 0, nullptr);
    uint32_t read = 0;
    EXPECT_EQ(QEDI_STATUS_GeneralError, view.QEDIGetParameterValues(2, &read, values));
    EXPECT_EQ(1u, read);
    values[0] = QEDIParameterValue_t(99, QEDI_PARAM_INT, 0, nullptr);
    EXPECT_EQ(QEDI_STATUS_GeneralError, view.QEDIGetParameterValues(1, &read, values));
    EXPECT_EQ(0u, read);
}

TEST_F(QEDIParameters, TableParametersAreReadOnly)
{
    RecordingCallback debugger;
    auto flags = RecordingCallback::flags({QEDI_CB_Refresh});
    view.QEDIXfaceAddCallback(&debugger, flags.data());
    QEDIParameterValue_t value(11, QEDI_PARAM_INT, 3, nullptr);
    QEDIFactoryErrorMessage_t error;
    EXPECT_EQ(QEDI_STATUS_IllegalArgument, view.QEDISetParameters(1, &value, &error));
    EXPECT_TRUE(debugger.log.empty());
}

TEST_F(QEDIParameters, SetParametersChecksItsArguments)
{
    auto error = std::make_unique<QEDIFactoryErrorMessage_t>();
    error->errorCode = 5;
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDISetParameters(0, nullptr, error.get()));
    EXPECT_EQ(0u, error->errorCode);
    EXPECT_STREQ("", error->message);
    EXPECT_EQ(QEDI_STATUS_IllegalArgument, view.QEDISetParameters(1, nullptr, error.get()));
    EXPECT_EQ(11u, error->errorCode);
    EXPECT_STREQ("Argument 'params' must not be NULL", error->message);
    QEDIParameterValue_t value;
    EXPECT_EQ(QEDI_STATUS_IllegalArgument, view.QEDISetParameters(1, &value, nullptr));
}

TEST(QEDIParameterSet, StopsAtAnUnknownIdAfterSettingThoseBefore)
{
    struct Store
    {
        static kq::QEDIBase::AccessFuncResult setInt(void* user, uint32_t id, const int64_t* value)
        {
            (*static_cast<std::map<uint32_t, int64_t>*>(user))[id] = *value;
            return QEDI_STATUS_OK;
        }
    };
    std::map<uint32_t, int64_t> stored;
    kq::QEDIBase view("cpu", nullptr);
    kq::QEDIBase::ParameterAccess access;
    access.id = 1;
    access.setInt = {&stored, &Store::setInt};
    view.addParameters(&access, 1, nullptr, 0);
    RecordingCallback debugger;
    auto flags = RecordingCallback::flags({QEDI_CB_Refresh});
    view.QEDIXfaceAddCallback(&debugger, flags.data());

    QEDIParameterValue_t values[3] = {QEDIParameterValue_t(1, QEDI_PARAM_INT, 5, nullptr),
                                      QEDIParameterValue_t(2, QEDI_PARAM_INT, 6, nullptr),
                                      QEDIParameterValue_t(1, QEDI_PARAM_INT, 7, nullptr)};
    auto error = std::make_unique<QEDIFactoryErrorMessage_t>();
    EXPECT_EQ(QEDI_STATUS_GeneralError, view.QEDISetParameters(3, values, error.get()));
    EXPECT_EQ(5, stored[1]);
    EXPECT_EQ(10u, error->errorCode);
    EXPECT_THAT(error->message, HasSubstr("Invalid parameter ID 2 (note that"));
    EXPECT_TRUE(debugger.log.empty());

    EXPECT_EQ(QEDI_STATUS_OK, view.QEDISetParameters(1, &values[2], error.get()));
    EXPECT_EQ(7, stored[1]);
    EXPECT_EQ(std::vector<std::string>{"refresh 8"}, debugger.log);
}

TEST(QEDIParameterSet, UnterminatedStringValueIsTakenToItsFieldEnd)
{
    struct Store
    {
        static kq::QEDIBase::AccessFuncResult setString(void* user, uint32_t, const std::string& value)
        {
            *static_cast<std::string*>(user) = value;
            return QEDI_STATUS_OK;
        }
    };
    std::string stored;
    kq::QEDIBase view("cpu", nullptr);
    kq::QEDIBase::ParameterAccess access;
    access.id = 1;
    access.setString = {&stored, &Store::setString};
    view.addParameters(&access, 1, nullptr, 0);
    QEDIParameterValue_t value(1, QEDI_PARAM_STRING, 0, nullptr);
    std::memset(value.stringValue, 'z', sizeof(value.stringValue));
    QEDIFactoryErrorMessage_t error;
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDISetParameters(1, &value, &error));
    EXPECT_EQ(std::string(QEDI_TEXT_SIZE, 'z'), stored);
}

TEST(QEDIParameterSet, ViewWithoutParametersHasNoList)
{
    kq::QEDIBase view("cpu", nullptr);
    QEDIParameterInfo_t info;
    uint32_t count = 0;
    EXPECT_EQ(QEDI_STATUS_CmdNotSupported, view.QEDIGetParameters(0, 1, &count, &info));
    EXPECT_EQ(QEDI_STATUS_CmdNotSupported, view.QEDIGetParameterInfo("x", &info));
}

TEST(QEDIAccessResults, MapsKnownCodesAndReportsOthers)
{
    EXPECT_EQ(QEDI_STATUS_PermissionDenied, kq::QEDIBase::AccessFuncResultToQediStatus(11));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(QEDI_STATUS_GeneralError, kq::QEDIBase::AccessFuncResultToQediStatus(12));
    EXPECT_EQ("QEDIBase::AccessFuncResultToQediStatus(): unknown AccessFuncResult value '12'\n",
              ::testing::internal::GetCapturedStderr());
}

// Malformed requests a debugger may send; each must be refused with a code.
struct BadRequest
{
    const char* name;
    std::function<QEDIReturn_t(kq::QEDIBase&)> call;
    QEDIReturn_t expected;
};

void PrintTo(const BadRequest& request, std::ostream* out)
{
    *out << request.name;
}

class QEDIBadInput : public ::testing::TestWithParam<BadRequest>
{
};

TEST_P(QEDIBadInput, IsRefusedWithACode)
{
    kq::QEDIBase view("cpu", nullptr);
    uint64_t variable = 0;
    view.AddRegister("R0", "Core", 0, 64, QEDI_REGTYPE_HEX, "", QEDI_REG_READ_WRITE, {}, {}, &variable, 0, 0, nullptr,
                     0, nullptr, 0, 0, {}, {}, {}, {}, -1, 0, 0, 0, 0, 0);
    view.AddMemorySpace("Memory", "", 0, 8, 0xFFFF, false, 0, 0, 0, 0);
    view.AddMemoryBlock(0, "RAM", "", 0xFFFF, 0, 0x100, 0, QEDI_MEM_ReadWrite, nullptr, nullptr, 0, 0);
    EXPECT_EQ(GetParam().expected, GetParam().call(view));
}

uint32_t count;
uint8_t bytes[64];
QEDIReg_t regs[4];

QEDIAddrComplete_t addressIn(uint32_t space, uint64_t addr)
{
    QEDIAddrComplete_t address;
    address.location = QEDIAddr_t(space, addr);
    return address;
}

QEDIReg_t registerChunk(uint32_t regNumber, uint16_t offset128)
{
    QEDIReg_t reg;
    reg.regNumber = regNumber;
    reg.offset128 = offset128;
    return reg;
}

const BadRequest badRequests[] = {
    {"RegGetGroupsNullCount", [](kq::QEDIBase& v) { QEDIRegGroup_t g; return v.QEDIRegGetGroups(0, 1, nullptr, &g); },
     QEDI_STATUS_IllegalArgument},
    {"RegGetGroupsBeyondEnd",
     [](kq::QEDIBase& v) {
         QEDIRegGroup_t g;
         return v.QEDIRegGetGroups(0xFFFFFFFF, 0xFFFFFFFF, &count, &g);
     },
     QEDI_STATUS_OK},
    {"RegGetMapHugeWindow",
     [](kq::QEDIBase& v) {
         QEDIRegInfo_t info[1];
         return v.QEDIRegGetMap(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, &count, info);
     },
     QEDI_STATUS_OK},
    {"RegGetMapNullArray", [](kq::QEDIBase& v) { return v.QEDIRegGetMap(0, 0, 1, &count, nullptr); },
     QEDI_STATUS_IllegalArgument},
    {"RegGetCompoundOverflowingIndex",
     [](kq::QEDIBase& v) {
         uint32_t members[1];
         return v.QEDIRegGetCompound(0, 0xFFFFFFFF, 1, &count, members);
     },
     QEDI_STATUS_OK},
    {"RegReadNullRecords", [](kq::QEDIBase& v) { return v.QEDIRegRead(1, nullptr, &count, 0); },
     QEDI_STATUS_IllegalArgument},
    {"RegReadSideEffectsTwo",
     [](kq::QEDIBase& v) {
         regs[0] = registerChunk(0, 0);
         return v.QEDIRegRead(1, regs, &count, 2);
     },
     QEDI_STATUS_IllegalArgument},
    {"RegReadHugeChunkIndex",
     [](kq::QEDIBase& v) {
         regs[0] = registerChunk(0, 0xFFFF);
         return v.QEDIRegRead(1, regs, &count, 0);
     },
     QEDI_STATUS_OK},
    {"RegWriteHugeChunkIndex",
     [](kq::QEDIBase& v) {
         regs[0] = registerChunk(0, 0xFFFF);
         return v.QEDIRegWrite(1, regs, &count, 0);
     },
     QEDI_STATUS_OK},
    {"RegWriteNullCount", [](kq::QEDIBase& v) { return v.QEDIRegWrite(1, regs, nullptr, 0); },
     QEDI_STATUS_IllegalArgument},
    {"MemReadNullData", [](kq::QEDIBase& v) { return v.QEDIMemRead(addressIn(0, 0), 1, 1, nullptr, &count, 0); },
     QEDI_STATUS_IllegalArgument},
    {"MemReadUnknownSpace", [](kq::QEDIBase& v) { return v.QEDIMemRead(addressIn(7, 0), 1, 1, bytes, &count, 0); },
     QEDI_STATUS_ArgNotSupported},
    {"MemReadOutsideBlocks",
     [](kq::QEDIBase& v) { return v.QEDIMemRead(addressIn(0, 0x1000), 1, 1, bytes, &count, 0); },
     QEDI_STATUS_ArgNotSupported},
    {"MemReadZeroUnitSize", [](kq::QEDIBase& v) { return v.QEDIMemRead(addressIn(0, 0), 1, 0, bytes, &count, 0); },
     QEDI_STATUS_IllegalArgument},
    {"MemReadUnsupportedUnit",
     [](kq::QEDIBase& v) { return v.QEDIMemRead(addressIn(0, 0), 1, 0xFFFFFFFF, bytes, &count, 0); },
     QEDI_STATUS_ArgNotSupported},
    {"MemWriteNullCount", [](kq::QEDIBase& v) { return v.QEDIMemWrite(addressIn(0, 0), 1, 1, bytes, nullptr, 0); },
     QEDI_STATUS_IllegalArgument},
    {"MemGetSpacesHugeStart",
     [](kq::QEDIBase& v) {
         QEDIMemSpaceInfo_t info;
         return v.QEDIMemGetSpaces(0xFFFFFFFF, 0xFFFFFFFF, &count, &info);
     },
     QEDI_STATUS_OK},
    {"MemGetBlocksUnknownSpace",
     [](kq::QEDIBase& v) {
         QEDIMemBlockInfo_t info;
         return v.QEDIMemGetBlocks(9, 0, 1, &count, &info);
     },
     QEDI_STATUS_OK},
    {"BptSetNullRequest", [](kq::QEDIBase& v) { return v.QEDIBptSet(nullptr, &count); },
     QEDI_STATUS_IllegalArgument},
    {"BptSetUnterminatedConditionText",
     [](kq::QEDIBase& v) {
         v.getTargetFeatures().handledBreakpoints = QEDI_TARGET_FEATURE_BPT_PROGRAM;
         QEDIBptRequest_t request;
         std::memset(request.conditions, 'c', sizeof(request.conditions));
         return v.QEDIBptSet(&request, &count);
     },
     QEDI_STATUS_ArgNotSupported},
    {"BptGetListNullArray", [](kq::QEDIBase& v) { return v.QEDIBptGetList(0, 1, &count, nullptr); },
     QEDI_STATUS_IllegalArgument},
    {"BptReadNullRequest", [](kq::QEDIBase& v) { return v.QEDIBptRead(1, nullptr); }, QEDI_STATUS_IllegalArgument},
    {"ParameterInfoNullName",
     [](kq::QEDIBase& v) {
         QEDIParameterInfo_t info;
         return v.QEDIGetParameterInfo(nullptr, &info);
     },
     QEDI_STATUS_IllegalArgument},
    {"ParameterValuesNullArray", [](kq::QEDIBase& v) { return v.QEDIGetParameterValues(1, &count, nullptr); },
     QEDI_STATUS_IllegalArgument},
    {"GetErrorNullBuffer", [](kq::QEDIBase& v) { return v.QEDIXfaceGetError(10, &count, nullptr); },
     QEDI_STATUS_IllegalArgument},
    {"ExecGetModesNullArray", [](kq::QEDIBase& v) { return v.QEDIExecGetModes(0, 1, &count, nullptr); },
     QEDI_STATUS_IllegalArgument},
    {"ExecGetModesHugeStart",
     [](kq::QEDIBase& v) {
         QEDIExecMode_t modes[1];
         return v.QEDIExecGetModes(0xFFFFFFFF, 0xFFFFFFFF, &count, modes);
     },
     QEDI_STATUS_OK},
    {"ExecGetModeNull", [](kq::QEDIBase& v) { return v.QEDIExecGetMode(nullptr); }, QEDI_STATUS_IllegalArgument},
    {"InstructionCountNull", [](kq::QEDIBase& v) { return v.QEDIGetInstructionCount(nullptr); },
     QEDI_STATUS_IllegalArgument},
    {"AddCallbackNullFlags",
     [](kq::QEDIBase& v) {
         static RecordingCallback debugger;
         return v.QEDIXfaceAddCallback(&debugger, nullptr);
     },
     QEDI_STATUS_IllegalArgument},
    {"RemoveNullCallback", [](kq::QEDIBase& v) { return v.QEDIXfaceRemoveCallback(nullptr); },
     QEDI_STATUS_ArgNotSupported},
    {"BypassNullCommand", [](kq::QEDIBase& v) { return v.QEDIXfaceBypass(5, nullptr, 10, (char*)bytes); },
     QEDI_STATUS_IllegalArgument},
    {"BypassCommandLongerThanLength",
     [](kq::QEDIBase& v) { return v.QEDIXfaceBypass(4, "GetProfiledRegs", 64, (char*)bytes); },
     QEDI_STATUS_IllegalArgument},
    {"BypassDwarfIndexWithoutRoom",
     [](kq::QEDIBase& v) {
         static const char command[] = "GetDWARFIndexForRegNumber:0";
         return v.QEDIXfaceBypass(sizeof(command), command, 4, (char*)bytes);
     },
     QEDI_STATUS_BufferSize},
    {"BypassZeroResponseLength",
     [](kq::QEDIBase& v) { return v.QEDIXfaceBypass(16, "GetProfiledRegs", 0, (char*)bytes); },
     QEDI_STATUS_BufferSize},
    {"LoadedApplicationsZeroLength",
     [](kq::QEDIBase& v) {
         return v.QEDIExecGetLoadedApplications(0, 1, &count, (char*)bytes, 0, (char*)bytes, 8);
     },
     QEDI_STATUS_IllegalArgument},
    {"LoadApplicationNullName",
     [](kq::QEDIBase& v) { return v.QEDIExecLoadApplication(nullptr, true, false, nullptr); },
     QEDI_STATUS_IllegalArgument},
};

INSTANTIATE_TEST_SUITE_P(Requests, QEDIBadInput, ::testing::ValuesIn(badRequests),
                         [](const ::testing::TestParamInfo<BadRequest>& info) { return info.param.name; });

} // namespace
