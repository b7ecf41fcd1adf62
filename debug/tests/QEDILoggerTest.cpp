// The QEDI call log: every call forwarded unchanged and written with its
// results; the file a complete XML document after every call and when a run
// ends inside one; calls that interrupt others marked; the filter.
#include "debug/qedilog/QEDI2LoggerXmlGenConnect.h"
#include "debug/qedilog/QEDILogger.h"
#include "Framework/Core/testing/UnsupportedQEDI.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

using namespace eslapi;
using QEDI2Logger::QEDILogger;

std::string readAll(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// python3's XML parser reads the file; the root's children, each written as
// the python expression of c, or "invalid".
std::string rootChildren(const std::string& path, const std::string& eachChild)
{
    std::string output = path + ".calls";
    std::string command = "python3 -c \"import sys, xml.etree.ElementTree as E\n"
                          "print(' '.join(" + eachChild + " for c in E.parse(sys.argv[1]).getroot()))\" '" +
                          path + "' > '" + output + "' 2>/dev/null || echo invalid > '" + output + "'";
    if (std::system(command.c_str()) != 0)
        return "invalid";
    std::string calls = readAll(output);
    return calls.empty() ? calls : calls.substr(0, calls.size() - 1);
}

// The tags of the calls.
std::string parsedCalls(const std::string& path)
{
    return rootChildren(path, "c.tag");
}

// Each call's tag, "+" when it holds more than its return time.
std::string filteredCalls(const std::string& path)
{
    return rootChildren(path, "c.tag + ('+' if len(c) > 1 else '-')");
}

// A target with a few answers; its continue raises a mode change through the
// registered callback, as a core does when it starts to run.
class Target : public kq_testing::UnsupportedQEDI
{
public:
    QEDIReturn_t QEDIXfaceAddCallback(QEDICallbackObj* object, const char*) override
    {
        callback = object;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIXfaceRemoveCallback(QEDICallbackObj* object) override
    {
        removed = object;
        return object ? QEDI_STATUS_OK : QEDI_STATUS_IllegalArgument;
    }
    QEDIReturn_t QEDIExecContinue() override
    {
        if (callback)
            callback->modeChange(QEDI_EXECMODE_Run, 0);
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIRegGetMap(uint32_t, uint32_t, uint32_t desired, uint32_t* actual, QEDIRegInfo_t* infos) override
    {
        *actual = 0;
        if (desired > 0) {
            copyQEDIText(infos[0].name, "PC");
            infos[0].regNumber = 15;
            *actual = 1;
        }
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIRegRead(uint32_t count, QEDIReg_t* regs, uint32_t* read, int8_t) override
    {
        for (uint32_t i = 0; i < count; ++i)
            regs[i].bytes[0] = 0x2A;
        *read = count;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIExecGetModes(uint32_t, uint32_t, uint32_t* actual, QEDIExecMode_t*) override
    {
        *actual = reported;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIXfaceBypass(uint32_t, const char*, uint32_t max, char* response) override
    {
        copyQEDIText(response, max, "a<b & 'c'\n");
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIExecStop() override { throw std::runtime_error("stopped short"); }

    QEDICallbackObj* callback = nullptr;
    QEDICallbackObj* removed = nullptr;
    uint32_t reported = 0;
};

class Debugger : public QEDICallbackObj
{
public:
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    uint32_t appliOpen(const char*, const char*) override { return 0; }
    void appliInput(uint32_t, uint32_t, uint32_t*, char*) override {}
    uint32_t appliOutput(uint32_t, uint32_t, uint32_t*, const char*) override { return 0; }
    uint32_t appliClose(uint32_t) override { return 0; }
    void doString(const char*) override {}
    void modeChange(uint32_t mode, uint32_t) override { modes.push_back(mode); }
    void reset(uint32_t) override {}
    void cycleTick() override {}
    void killInterface() override {}
    uint32_t bypass(uint32_t, const char*, uint32_t, char*) override { return 0; }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t, char*) override { return 0; }
    void refresh(uint32_t) override {}

    std::vector<uint32_t> modes;
};

class QEDILoggerTest : public testing::Test
{
protected:
    QEDILoggerTest()
    {
        previous = std::filesystem::current_path();
        directory = std::filesystem::temp_directory_path() / ("qedilog-" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
        std::filesystem::current_path(directory);
        file = (directory / ("QEDIlog-board.core-" + std::to_string(::getpid()) + ".xml")).string();
    }
    ~QEDILoggerTest() override
    {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(directory);
    }

    std::filesystem::path previous;
    std::filesystem::path directory;
    std::string file;
    Target target;
};

TEST_F(QEDILoggerTest, EveryCallIsForwardedAndLoggedWithItsResults)
{
    QEDILogger logger(&target, "QEDIlog-board.core", "");
    Debugger debugger;
    ASSERT_EQ(QEDI_STATUS_OK, logger.QEDIXfaceAddCallback(&debugger, "\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1"));
    EXPECT_NE(&debugger, target.callback) << "the target gets the wrapper";
    uint32_t actual = 0;
    QEDIRegInfo_t info;
    ASSERT_EQ(QEDI_STATUS_OK, logger.QEDIRegGetMap(0, 0, 1, &actual, &info));
    QEDIReg_t reg;
    reg.regNumber = 15;
    ASSERT_EQ(QEDI_STATUS_OK, logger.QEDIRegRead(1, &reg, &actual, 0));
    EXPECT_EQ(0x2A, reg.bytes[0]);
    char response[32] = {};
    // The command's length bounds what is read of it.
    ASSERT_EQ(QEDI_STATUS_OK, logger.QEDIXfaceBypass(4, "infoXYZ", sizeof response, response));
    EXPECT_EQ(&logger, logger.ObtainInterface(QEDI::IFNAME(), 0, nullptr));

    EXPECT_EQ("QEDIXfaceAddCallback QEDIRegGetMap QEDIRegRead QEDIXfaceBypass QEDI.CAInterface.ObtainInterface",
              parsedCalls(file))
        << readAll(file);
    std::string xml = readAll(file);
    // The register's value is named after it, from the map read before.
    EXPECT_NE(std::string::npos, xml.find("<PC>")) << xml;
    EXPECT_NE(std::string::npos, xml.find("<bytes>00000000 00000000 00000000 0000002a </bytes>"));
    EXPECT_NE(std::string::npos, xml.find("a&lt;b &amp; &apos;c&apos;\\x0a")) << xml;
    EXPECT_NE(std::string::npos, xml.find("<return>QEDI_STATUS_OK</return>"));
    EXPECT_NE(std::string::npos, xml.find("<command_in_>info</command_in_>")) << xml;

    ASSERT_EQ(QEDI_STATUS_OK, logger.QEDIXfaceRemoveCallback(&debugger));
    EXPECT_EQ(target.callback, target.removed);
}

TEST_F(QEDILoggerTest, CallbackInsideACallIsMarkedAndTheCallContinued)
{
    QEDILogger logger(&target, "QEDIlog-board.core", "");
    Debugger debugger;
    logger.QEDIXfaceAddCallback(&debugger, "\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1");
    ASSERT_EQ(QEDI_STATUS_OK, logger.QEDIExecContinue());
    EXPECT_EQ(std::vector<uint32_t>{QEDI_EXECMODE_Run}, debugger.modes);
    std::string xml = readAll(file);
    EXPECT_NE(std::string::npos, xml.find("<!-- Call 2 (\"QEDIExecContinue\") interrupted -->")) << xml;
    EXPECT_NE(std::string::npos, xml.find("<QEDICallbackObj.modeChange call_num=\"3\"")) << xml;
    EXPECT_NE(std::string::npos, xml.find("<!-- Continuing call 2 (\"QEDIExecContinue\") -->")) << xml;
    EXPECT_EQ("QEDIXfaceAddCallback QEDIExecContinue QEDICallbackObj.modeChange QEDIExecContinue", parsedCalls(file));
    // Each comment stands between two empty lines.
    EXPECT_NE(std::string::npos, xml.find("    </QEDIExecContinue>\n\n<!-- Call 2 (\"QEDIExecContinue\") interrupted "
                                          "-->\n\n    <QEDICallbackObj.modeChange"))
        << xml;
    EXPECT_NE(std::string::npos, xml.find("    </QEDICallbackObj.modeChange>\n\n<!-- Continuing call 2 "
                                          "(\"QEDIExecContinue\") -->\n\n    <QEDIExecContinue call_num=\"2\">\n"))
        << xml;
}

TEST_F(QEDILoggerTest, LogStaysWellFormedWhenTheRunEndsInsideACall)
{
    {
        QEDILogger logger(&target, "QEDIlog-board.core", "");
        EXPECT_THROW(logger.QEDIExecStop(), std::runtime_error);
        EXPECT_EQ("QEDIExecStop", parsedCalls(file)) << "a copy taken while the call is open";
    }
    EXPECT_EQ("QEDIExecStop", parsedCalls(file)) << readAll(file);
}

// The buffer a debugger fills for the application is written as it stands,
// within its size, before and after the debugger's answer.
TEST_F(QEDILoggerTest, ApplicationInputBufferIsWrittenAsItStands)
{
    QEDILogger logger(&target, "QEDIlog-board.core", "");
    logger.setLogInParams(true);
    Debugger debugger;
    logger.QEDIXfaceAddCallback(&debugger, nullptr);
    char buffer[8] = "abc";
    target.callback->appliInput(0, sizeof buffer, nullptr, buffer);
    std::string xml = readAll(file);
    EXPECT_NE(std::string::npos, xml.find("<buffer>abc</buffer>")) << xml;
    EXPECT_NE(std::string::npos, xml.find("<buffer_out_>abc</buffer_out_>")) << xml;
}

// Enable flags that the debugger leaves out are a list holding one NULL
// element, as every absent list is.
TEST_F(QEDILoggerTest, AbsentCallbackEnablesAreAListHoldingNull)
{
    QEDILogger logger(&target, "QEDIlog-board.core", "");
    Debugger debugger;
    logger.QEDIXfaceAddCallback(&debugger, nullptr);
    std::string xml = readAll(file);
    size_t enable = xml.find("<enable_in_>\n");
    ASSERT_NE(std::string::npos, enable) << xml;
    EXPECT_EQ(xml.find("<string>NULL</string>", enable), xml.find("<string>", enable)) << xml;
    EXPECT_LT(xml.find("<string>NULL</string>", enable), xml.find("</enable_in_>", enable)) << xml;
}

TEST_F(QEDILoggerTest, ArraysTheTargetOverfillsAreCutToTheRequest)
{
    QEDILogger logger(&target, "QEDIlog-board.core", "");
    QEDIExecMode_t modes[2];
    uint32_t actual = 0;
    target.reported = 5;
    logger.QEDIExecGetModes(0, 2, &actual, modes);
    target.reported = 1;
    logger.QEDIExecGetModes(0, 2, &actual, modes);
    std::string xml = readAll(file);
    size_t first = xml.find("<execModes_out__desiredNumber_>");
    size_t second = xml.find("<execModes_out__actualNumber_>");
    ASSERT_NE(std::string::npos, first) << xml;
    ASSERT_NE(std::string::npos, second) << xml;
    auto entries = [&](size_t from, size_t to) {
        size_t count = 0;
        for (size_t at = xml.find("<execMode>", from); at < to; at = xml.find("<execMode>", at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(2u, entries(first, second));
    EXPECT_EQ(1u, entries(second, xml.size()));
}

TEST_F(QEDILoggerTest, ParameterFileSelectsCallsByNameAndNumber)
{
    std::ofstream("filter.txt") << "# only from call 2 on\nfromCallNo=2\nQEDIXfaceBypass\n QEDIRegRead\nNoSuchCall\n";
    testing::internal::CaptureStdout();
    QEDILogger logger(&target, "QEDIlog-board.core", "filter.txt");
    EXPECT_EQ("NoSuchCall does not represent a valid method identifier, unable to process the line.\n",
              testing::internal::GetCapturedStdout());
    QEDIReg_t reg;
    uint32_t actual = 0;
    char response[16];
    logger.QEDIRegRead(1, &reg, &actual, 0);
    logger.QEDIRegRead(1, &reg, &actual, 0);
    logger.QEDIXfaceBypass(4, "info", sizeof response, response);
    std::string xml = readAll(file);
    EXPECT_EQ("QEDIRegRead QEDIRegRead QEDIXfaceBypass", parsedCalls(file));
    EXPECT_EQ(1u, [&] {
        size_t count = 0;
        for (size_t at = xml.find("<return>"); at != std::string::npos; at = xml.find("<return>", at + 1))
            ++count;
        return count;
    }()) << "call 1 is before the range, the bypass is switched off";
}

TEST_F(QEDILoggerTest, MissingParameterFileIsReportedAndNothingFiltered)
{
    testing::internal::CaptureStderr();
    {
        QEDILogger logger(&target, "QEDIlog-board.core", "no-such-filter.txt");
        logger.QEDIExecContinue();
    }
    EXPECT_EQ("Unable to open parameter file \"no-such-filter.txt\"\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ("QEDIExecContinue+", filteredCalls(file));
}

// Every operation once, in the interface's order, with empty arguments; the
// element names of the calls in the same order.
const std::vector<std::string> everyOperation = {
    "QEDI.CAInterface.ObtainInterface", "QEDIXfaceGetFeatures", "QEDIXfaceGetError", "QEDIXfaceAddCallback",
    "QEDIXfaceRemoveCallback", "QEDIXfaceBypass", "QEDIGetTargetInfo", "QEDIGetParameters", "QEDIGetParameterInfo",
    "QEDIGetParameterValues", "QEDISetParameters", "QEDIExecGetModes", "QEDIExecGetResetLevels", "QEDIExecSetMode",
    "QEDIExecGetMode", "QEDIExecSingleStep", "QEDIExecReset", "QEDIExecContinue", "QEDIExecStop",
    "QEDIExecGetExceptions", "QEDIExecAssertException", "QEDIExecGetPipeStages", "QEDIExecGetPipeStageFields",
    "QEDIExecLoadApplication", "QEDIExecUnloadApplication", "QEDIExecGetLoadedApplications",
    "QEDIGetInstructionCount", "QEDIGetCycleCount", "QEDIRegGetGroups", "QEDIRegGetMap", "QEDIRegGetCompound",
    "QEDIRegWrite", "QEDIRegRead", "QEDIGetPC", "QEDIGetPC", "QEDICommitedPCs", "QEDIMemGetSpaces",
    "QEDIMemGetBlocks", "QEDIMemWrite", "QEDIMemRead", "QEDIGetOverlays", "QEDIBptGetList", "QEDIBptRead",
    "QEDIBptSet", "QEDIBptClear", "QEDIBptConfigure", "QEDIGetCacheInfo", "QEDICacheRead", "QEDICacheWrite",
    "QEDIGetDisassembler", "QEDI.VirtualToPhysical", "QEDI.PhysicalToVirtual"};

void callEveryOperation(QEDI& qedi)
{
    QEDIAddrComplete_t address;
    qedi.ObtainInterface("eslapi.Other", 0, nullptr);
    qedi.QEDIXfaceGetFeatures(nullptr);
    qedi.QEDIXfaceGetError(0, nullptr, nullptr);
    qedi.QEDIXfaceAddCallback(nullptr, nullptr);
    qedi.QEDIXfaceRemoveCallback(nullptr);
    qedi.QEDIXfaceBypass(0, nullptr, 0, nullptr);
    qedi.QEDIGetTargetInfo(nullptr);
    qedi.QEDIGetParameters(0, 0, nullptr, nullptr);
    qedi.QEDIGetParameterInfo(nullptr, nullptr);
    qedi.QEDIGetParameterValues(0, nullptr, nullptr);
    qedi.QEDISetParameters(0, nullptr, nullptr);
    qedi.QEDIExecGetModes(0, 0, nullptr, nullptr);
    qedi.QEDIExecGetResetLevels(0, 0, nullptr, nullptr);
    qedi.QEDIExecSetMode(0);
    qedi.QEDIExecGetMode(nullptr);
    qedi.QEDIExecSingleStep(1, 0, 0);
    qedi.QEDIExecReset(0);
    qedi.QEDIExecContinue();
    qedi.QEDIExecStop();
    qedi.QEDIExecGetExceptions(0, 0, nullptr, nullptr);
    qedi.QEDIExecAssertException(0, 0);
    qedi.QEDIExecGetPipeStages(0, 0, nullptr, nullptr);
    qedi.QEDIExecGetPipeStageFields(0, 0, nullptr, nullptr);
    qedi.QEDIExecLoadApplication(nullptr, false, false, nullptr);
    qedi.QEDIExecUnloadApplication(nullptr);
    qedi.QEDIExecGetLoadedApplications(0, 0, nullptr, nullptr, 0, nullptr, 0);
    qedi.QEDIGetInstructionCount(nullptr);
    qedi.QEDIGetCycleCount(nullptr, false);
    qedi.QEDIRegGetGroups(0, 0, nullptr, nullptr);
    qedi.QEDIRegGetMap(0, 0, 0, nullptr, nullptr);
    qedi.QEDIRegGetCompound(0, 0, 0, nullptr, nullptr);
    qedi.QEDIRegWrite(0, nullptr, nullptr, 0);
    qedi.QEDIRegRead(0, nullptr, nullptr, 0);
    qedi.QEDIGetPC(nullptr);
    qedi.QEDIGetPC();
    qedi.QEDICommitedPCs(0, 0, nullptr, nullptr);
    qedi.QEDIMemGetSpaces(0, 0, nullptr, nullptr);
    qedi.QEDIMemGetBlocks(0, 0, 0, nullptr, nullptr);
    qedi.QEDIMemWrite(address, 0, 1, nullptr, nullptr, 0);
    qedi.QEDIMemRead(address, 0, 1, nullptr, nullptr, 0);
    qedi.QEDIGetOverlays(0, 0, nullptr, nullptr);
    qedi.QEDIBptGetList(0, 0, nullptr, nullptr);
    qedi.QEDIBptRead(0, nullptr);
    qedi.QEDIBptSet(nullptr, nullptr);
    qedi.QEDIBptClear(0);
    qedi.QEDIBptConfigure(0, QEDI_BPT_Disable);
    qedi.QEDIGetCacheInfo(0, nullptr);
    qedi.QEDICacheRead(address.location, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    qedi.QEDICacheWrite(address.location, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    qedi.QEDIGetDisassembler();
    qedi.VirtualToPhysical(address);
    qedi.PhysicalToVirtual(address);
}

// The calls as filteredCalls shows them when the listed ones are switched
// off; a disassembler query that is switched off leaves no element.
std::string withoutEntries(const std::vector<std::string>& calls, const std::set<std::string>& bare)
{
    std::string text;
    for (const std::string& call : calls)
        if (call != "QEDIGetDisassembler" || !bare.count(call))
            text += (text.empty() ? "" : " ") + call + (bare.count(call) ? "-" : "+");
    return text;
}

TEST_F(QEDILoggerTest, GroupFiltersLeaveTheirCallsBare)
{
    using Setter = void (QEDILogger::*)(bool);
    const struct
    {
        Setter setter;
        std::set<std::string> bare;
    } cases[] = {
        {&QEDILogger::setLogParameterCalls,
         {"QEDIGetParameters", "QEDISetParameters", "QEDIGetParameterInfo", "QEDIGetParameterValues"}},
        {&QEDILogger::setLogInterfaceCalls,
         {"QEDIXfaceGetFeatures", "QEDIXfaceGetError", "QEDIXfaceAddCallback", "QEDIXfaceRemoveCallback",
          "QEDIXfaceBypass", "QEDIGetTargetInfo"}},
        {&QEDILogger::setLogBreakpointCalls,
         {"QEDIBptGetList", "QEDIBptSet", "QEDIBptClear", "QEDIBptConfigure", "QEDIBptRead"}},
        {&QEDILogger::setLogExecutionCalls,
         {"QEDIExecGetModes", "QEDIExecGetResetLevels", "QEDIExecSetMode", "QEDIExecGetMode", "QEDIExecSingleStep",
          "QEDIExecReset", "QEDIExecContinue", "QEDIExecStop", "QEDIExecGetExceptions", "QEDIExecAssertException",
          "QEDIExecGetPipeStages", "QEDIExecGetPipeStageFields", "QEDIGetInstructionCount", "QEDIGetCycleCount",
          "QEDIExecGetLoadedApplications", "QEDIExecLoadApplication", "QEDIExecUnloadApplication"}},
        {&QEDILogger::setLogRegisterCalls,
         {"QEDIRegGetGroups", "QEDIRegGetMap", "QEDIRegGetCompound", "QEDIRegWrite", "QEDIRegRead", "QEDIGetPC",
          "QEDICommitedPCs"}},
        {&QEDILogger::setLogMemoryCalls,
         {"QEDIMemGetSpaces", "QEDIMemGetBlocks", "QEDIMemWrite", "QEDIMemRead", "QEDIGetOverlays"}},
        {&QEDILogger::setLogCacheCalls, {"QEDIGetCacheInfo", "QEDICacheRead", "QEDICacheWrite"}},
        {&QEDILogger::setLogAddressTranslationCalls, {"QEDI.VirtualToPhysical", "QEDI.PhysicalToVirtual"}},
        {&QEDILogger::setLogDisassemblerCalls, {"QEDIGetDisassembler"}},
        {&QEDILogger::setLogObtainInterface, {"QEDI.CAInterface.ObtainInterface"}},
        {&QEDILogger::setLogAll, {everyOperation.begin(), everyOperation.end()}},
    };
    kq_testing::UnsupportedQEDI plain;
    for (const auto& each : cases) {
        {
            QEDILogger logger(&plain, "QEDIlog-board.core", "");
            (logger.*each.setter)(false);
            callEveryOperation(logger);
        }
        EXPECT_EQ(withoutEntries(everyOperation, each.bare), filteredCalls(file)) << *each.bare.begin();
    }
}

// Every callback once, in the interface's order.
const std::vector<std::string> everyCallback = {
    "QEDI.CAInterface.ObtainInterface", "QEDICallbackObj.appliOpen",    "QEDICallbackObj.appliInput",
    "QEDICallbackObj.appliOutput",      "QEDICallbackObj.appliClose",   "QEDICallbackObj.doString",
    "QEDICallbackObj.modeChange",       "QEDICallbackObj.reset",        "QEDICallbackObj.cycleTick",
    "QEDICallbackObj.killInterface",    "QEDICallbackObj.bypass",       "QEDICallbackObj.lookupSymbol",
    "QEDICallbackObj.refresh"};

void callEveryCallback(QEDICallbackObj& callback)
{
    callback.ObtainInterface("eslapi.Other", 0, nullptr);
    callback.appliOpen(nullptr, nullptr);
    callback.appliInput(0, 0, nullptr, nullptr);
    callback.appliOutput(0, 0, nullptr, nullptr);
    callback.appliClose(0);
    callback.doString(nullptr);
    callback.modeChange(0, 0);
    callback.reset(0);
    callback.cycleTick();
    callback.killInterface();
    callback.bypass(0, nullptr, 0, nullptr);
    callback.lookupSymbol(0, nullptr, 0, nullptr);
    callback.refresh(0);
}

// A filter set through one callback wrapper holds for every wrapper of the
// logger; the calls without arguments are always bare.
TEST_F(QEDILoggerTest, CallbackFiltersHoldForEveryCallbackOfTheLogger)
{
    using QEDI2Logger::QEDICallbackLogger;
    const std::set<std::string> always = {"QEDICallbackObj.cycleTick", "QEDICallbackObj.killInterface"};
    const struct
    {
        std::function<void(QEDICallbackLogger&)> switchOff;
        std::set<std::string> bare;
    } cases[] = {
        {[](QEDICallbackLogger& w) { w.setLogAllCallbacks(false); }, {everyCallback.begin(), everyCallback.end()}},
        {[](QEDICallbackLogger& w) { w.setLogApplicationIO(false); },
         {"QEDICallbackObj.appliOpen", "QEDICallbackObj.appliInput", "QEDICallbackObj.appliOutput",
          "QEDICallbackObj.appliClose", "QEDICallbackObj.doString"}},
        {[](QEDICallbackLogger& w) { w.setLogNotifications(false); },
         {"QEDICallbackObj.modeChange", "QEDICallbackObj.reset"}},
        {[](QEDICallbackLogger& w) { w.setLogDebuggerRequests(false); },
         {"QEDICallbackObj.bypass", "QEDICallbackObj.lookupSymbol"}},
        {[](QEDICallbackLogger& w) { w.setLogCallback(11, false); }, {"QEDICallbackObj.refresh"}},
        {[](QEDICallbackLogger& w) { w.setLogCallback(12, false); }, {"QEDI.CAInterface.ObtainInterface"}},
    };
    for (const auto& each : cases) {
        Debugger first;
        Debugger second;
        {
            QEDILogger logger(&target, "QEDIlog-board.core", "");
            logger.QEDIXfaceAddCallback(&first, nullptr);
            auto* firstWrapper = static_cast<QEDICallbackLogger*>(target.callback);
            logger.QEDIXfaceAddCallback(&second, nullptr);
            auto* secondWrapper = static_cast<QEDICallbackLogger*>(target.callback);
            ASSERT_NE(firstWrapper, secondWrapper);
            each.switchOff(*firstWrapper);
            callEveryCallback(*secondWrapper);
        }
        std::set<std::string> bare = each.bare;
        bare.insert(always.begin(), always.end());
        EXPECT_EQ("QEDIXfaceAddCallback+ QEDIXfaceAddCallback+ " + withoutEntries(everyCallback, bare),
                  filteredCalls(file))
            << *each.bare.begin();
    }
}

// A disassembler whose disassembly answers one instruction through the
// debugger's callback.
class OneInstruction : public QEDIDisassembler
{
public:
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    QEDIDisassemblerType_t GetType() const override { return QEDI_DISASSEMBLER_TYPE_STANDARD; }
    uint32_t GetModeCount() const override { return 1; }
    void GetModeNames(QEDIDisassemblerCB*) override {}
    uint32_t GetCurrentMode() override { return 0; }
    QEDIDisassemblerStatus_t GetSourceReferenceForAddress(QEDIDisassemblerCB*, const QEDIAddr_t&) override
    {
        return QEDI_DISASSEMBLER_STATUS_ERROR;
    }
    QEDIDisassemblerStatus_t GetAddressForSourceReference(const char*, uint32_t, QEDIAddr_t&) override
    {
        return QEDI_DISASSEMBLER_STATUS_ERROR;
    }
    QEDIDisassemblerStatus_t GetDisassembly(QEDIDisassemblerCB* callback, const QEDIAddr_t& address,
                                            QEDIAddr_t& next, uint32_t, uint32_t) override
    {
        callback->ReceiveDisassembly(address, "46c0", "nop");
        next = address;
        next.addr += 2;
        return QEDI_DISASSEMBLER_STATUS_OK;
    }
    QEDIDisassemblerStatus_t GetInstructionType(const QEDIAddr_t&, QEDIInstructionType_t& type) override
    {
        type = QEDI_DISASSEMBLER_INSN_NOCALL;
        return QEDI_DISASSEMBLER_STATUS_OK;
    }
};

class DisassemblyTarget : public kq_testing::UnsupportedQEDI
{
public:
    QEDIDisassembler* QEDIGetDisassembler() override { return &disassembler; }
    OneInstruction disassembler;
};

class Listing : public QEDIDisassemblerCB
{
public:
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    void ReceiveModeName(uint32_t, const char*) override {}
    void ReceiveSourceReference(const QEDIAddr_t&, const char*, uint32_t) override {}
    void ReceiveDisassembly(const QEDIAddr_t&, const char*, const char* text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

// A disassembly that is not selected writes no element for the query nor for
// its answers, and the answers still reach the debugger.
TEST_F(QEDILoggerTest, DisassemblerFiltersLeaveOutTheDisassemblyButNotItsAnswers)
{
    using QEDI2Logger::QEDIDisassemblerLogger;
    const struct
    {
        std::function<void(QEDILogger&, QEDIDisassemblerLogger&)> switchOff;
        std::string calls;
    } cases[] = {
        {[](QEDILogger&, QEDIDisassemblerLogger&) {},
         "QEDIGetDisassembler+ QEDIDisassembler.GetType+ QEDIDisassembler.GetDisassembly- "
         "QEDIDisassemblerCB.ReceiveDisassembly+ QEDIDisassembler.GetDisassembly+ "
         "QEDIDisassembler.GetInstructionType+"},
        {[](QEDILogger& logger, QEDIDisassemblerLogger&) { logger.setLogDisassemblerCalls(false); },
         "QEDIGetDisassembler+ QEDIDisassembler.GetType- QEDIDisassembler.GetInstructionType-"},
        {[](QEDILogger&, QEDIDisassemblerLogger& w) { w.setLogAllDisassemblerCalls(false); },
         "QEDIGetDisassembler+ QEDIDisassembler.GetType- QEDIDisassembler.GetInstructionType-"},
        {[](QEDILogger&, QEDIDisassemblerLogger& w) { w.setLogDisassemblerCall(4, false); },
         "QEDIGetDisassembler+ QEDIDisassembler.GetType+ QEDIDisassemblerCB.ReceiveDisassembly+ "
         "QEDIDisassembler.GetInstructionType+"},
        {[](QEDILogger&, QEDIDisassemblerLogger& w) { w.setLogDisassemblerCall(9, false); },
         "QEDIGetDisassembler+ QEDIDisassembler.GetType+ QEDIDisassembler.GetDisassembly+ "
         "QEDIDisassembler.GetInstructionType+"},
        {[](QEDILogger&, QEDIDisassemblerLogger& w) { w.setLogDisassemblerCall(11, false); },
         "QEDIGetDisassembler+ QEDIDisassembler.GetType+ QEDIDisassembler.GetDisassembly- "
         "QEDIDisassemblerCB.ReceiveDisassembly+ QEDIDisassembler.GetDisassembly+ "
         "QEDIDisassembler.GetInstructionType-"},
    };
    for (const auto& each : cases) {
        DisassemblyTarget disassembling;
        Listing listing;
        {
            QEDILogger logger(&disassembling, "QEDIlog-board.core", "");
            auto* wrapper = static_cast<QEDIDisassemblerLogger*>(logger.QEDIGetDisassembler());
            each.switchOff(logger, *wrapper);
            QEDIAddr_t address;
            QEDIAddr_t next;
            QEDIInstructionType_t type;
            wrapper->GetType();
            wrapper->GetDisassembly(&listing, address, next, 0, 1);
            wrapper->GetInstructionType(address, type);
        }
        EXPECT_EQ(each.calls, filteredCalls(file));
        EXPECT_EQ(std::vector<std::string>{"nop"}, listing.lines);
    }
}

TEST(QEDILoggerWriter, NamesAndValuesOfTheLog)
{
    using Writer = QEDI2Logger::QEDI2LoggerXmlGenRun;
    const struct
    {
        std::string in;
        std::string out;
    } names[] = {{"", "emptyIdent"}, {"execMode[out]", "execMode_out_"}, {"2nd", "_nd"}, {"Secure Memory", "Secure_Memory"}};
    for (const auto& each : names)
        EXPECT_EQ(each.out, Writer::elementName(each.in));
    EXPECT_EQ("a&lt;b\\x09\\xe9", Writer::escapeText("a<b\t\xe9"));

    // An instance name with a blank still gives a well-formed document.
    Writer writer("QEDIlog-SMSC slave");
    std::string path = std::filesystem::temp_directory_path() / ("values-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(path);
    writer.openLogFile();
    const uint32_t call = writer.startCall("values");
    writer.writeTail(false, "values");
    writer.continueCall(call, "values");
    writer.writeReturn("r", 12);
    writer.writeReturn("r", 0xFFFFFFFF);
    writer.writeExecMode("m", 6);
    writer.writeBptType("t", 0x8000);
    writer.writeBptFeatures("f", 0x41);
    writer.writeBptFeatures("f", 0);
    writer.writeEndianness("e", 3);
    writer.writeTriggerType("g", 3);
    const uint64_t big = 0xFFFFFFFFFFFFFFFFull;
    writer.writeUnsigned64At("u", &big);
    writer.writeUnsigned64At("u", nullptr);
    writer.writeHexAt("h", &big, 16);
    writer.writeBinary5("b", 0x2D);
    QEDIExecMode_t mode;
    mode.number = QEDI_EXECMODE_Bpt;
    writer.writeExecModeEntryAt("x", &mode);
    writer.writeExecModeEntryAt("x", nullptr);
    QEDIParameterValue_t values[3];
    values[1].parameterID = 0xFFFFFFFF;
    writer.writeParameterValueList("pv", values);
    const uint32_t one = 1;
    QEDIParameterInfo_t infos[2];
    copyQEDIText(infos[0].name, "cpu count");
    writer.writeParameterInfoArrayAt("pi", infos, &one);
    writer.writeParameterInfoArrayAt("pn", infos, nullptr);
    QEDITargetInfo_t targets[1];
    writer.writeTargetInfoArray("ti", targets, 1);
    QEDIMemSpaceInfo_t space("Memory", "", 1, 8, 0xFFFFFFFFFFFFFFFFull, 0, 0, 0, 2, 3, QEDI_ENDIAN_MONO, 0, 0);
    writer.writeMemSpaceInfoArray("ms", &space, 1);
    writer.writeTag("values", false, true);
    writer.writeTail(true, "");
    writer.closeLogFile();
    std::string xml = readAll(writer.fileName());
    EXPECT_EQ("values", parsedCalls(writer.fileName())) << xml;
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(path);
    for (const char* expected : {"<r>Invalid return type: 0xc</r>", "<r>Invalid return type: 0xffffffff</r>",
                                 "<m>Unknown execution mode: 6</m>", "<t>QEDI_BPT_USER_DEFINED</t>",
                                 "<f>QEDI_TARGET_FEATURE_BPT_{PROGRAM, 0x1}</f>", "<f></f>", "<e>0x00000003</e>",
                                 "<g>QEDI_BPT_TRIGGER_ON_{READ, WRITE}</g>", "<u>18446744073709551615</u>",
                                 "<u>NULL</u>", "<h>0xffffffffffffffff</h>", "<b>01101</b>",
                                 "<number>QEDI_EXECMODE_Bpt</number>", "<x>NULL</x>",
                                 "<maxAddress>0xffffffffffffffff</maxAddress>",
                                 "<isVirtualMemory>true</isVirtualMemory>", "<isCache>true</isCache>"})
        EXPECT_NE(std::string::npos, xml.find(expected)) << expected << "\n" << xml;
    auto between = [&](const std::string& from, const std::string& to) {
        return xml.substr(xml.find(from), xml.find(to) - xml.find(from));
    };
    // The list runs up to its terminating value, which it holds too.
    std::string list = between("<pv>", "</pv>");
    EXPECT_EQ(2u, [&] {
        size_t count = 0;
        for (size_t at = list.find("<parameterValue>"); at != std::string::npos; at = list.find("<parameterValue>", at + 1))
            ++count;
        return count;
    }()) << list;
    EXPECT_NE(std::string::npos, list.find("<parameterID>4294967295</parameterID>")) << list;
    EXPECT_NE(std::string::npos, between("<pi>", "</pi>").find("<cpu_count>")) << xml;
    EXPECT_NE(std::string::npos, between("<pn>", "</pn>").find("<param>NULL</param>")) << xml;
    std::string target = between("<ti>", "</ti>");
    EXPECT_NE(std::string::npos, target.find("<targetInfo>")) << target;
    EXPECT_NE(std::string::npos, target.find("<systemDescription>")) << target;
    EXPECT_EQ(std::string::npos, target.find("canRunInBackground")) << target;
}

// Without tails the writer writes no end tag of its own: not the root's after
// a call, and none when it closes while a call is open.
TEST(QEDILoggerWriter, WithoutTailsClosingWritesNothing)
{
    std::string path = std::filesystem::temp_directory_path() / ("notail-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(path);
    std::string xml;
    {
        QEDI2Logger::QEDI2LoggerXmlGenRun writer("QEDIlog-notail");
        writer.setTailEnabled(false);
        writer.openLogFile();
        const uint32_t call = writer.startCall("QEDIExecStep");
        writer.writeTail(false, "QEDIExecStep");
        writer.continueCall(call, "QEDIExecStep");
        writer.writeTag("QEDIExecStep", false, true);
        writer.writeTail(true, "");
        writer.startCall("QEDIExecContinue");
        writer.writeTail(false, "QEDIExecContinue");
        writer.closeLogFile();
        xml = readAll(writer.fileName());
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(path);
    EXPECT_EQ(std::string::npos, xml.find("</QEDIlog-notail")) << xml;
    EXPECT_NE(std::string::npos, xml.find("    </QEDIExecStep>\n    <QEDIExecContinue call_num=\"2\"\n")) << xml;
    EXPECT_EQ("\">\n", xml.substr(xml.size() - 3)) << "the open call's start tag ends the file\n" << xml;
}

// The connect-time form puts a call's number and time on its start tag's one
// line, and no thread.
TEST(QEDILoggerWriter, ConnectTimeCallStartStandsOnOneLine)
{
    std::string path = std::filesystem::temp_directory_path() / ("connect-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(path);
    std::string xml;
    {
        QEDI2Logger::QEDI2LoggerXmlGenConnect writer("QEDIlog-connect");
        writer.openLogFile();
        writer.beginCall("QEDIExecStop");
        writer.nextCallNumber();
        writer.writeCallStart("QEDIExecStop");
        writer.writeTail(false, "QEDIExecStop");
        writer.continueCall(writer.callNumber(), "QEDIExecStop");
        writer.writeReturn("return", QEDI_STATUS_OK);
        writer.writeTag("QEDIExecStop", false, true);
        writer.writeTail(true, "");
        writer.closeLogFile();
        xml = readAll(writer.fileName());
        EXPECT_EQ("QEDIExecStop", parsedCalls(writer.fileName())) << xml;
    }
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(path);
    size_t start = xml.find("    <QEDIExecStop call_num=\"1\" call_time=\"");
    ASSERT_NE(std::string::npos, start) << xml;
    std::string line = xml.substr(start, xml.find('\n', start) - start);
    EXPECT_EQ(" s\">", line.substr(line.size() - 4)) << line;
    EXPECT_EQ(std::string::npos, xml.find("threadId")) << xml;
    EXPECT_NE(std::string::npos, xml.find("QEDI_version=\"QEDI 2.0\"")) << xml;
    EXPECT_NE(std::string::npos, xml.find(" OS=\"Linux\">\n")) << xml;
}

} // namespace
