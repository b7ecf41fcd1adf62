// The QEDI call log: every call forwarded unchanged and written with its
// results; the file a complete XML document after every call and when a run
// ends inside one; calls that interrupt others marked; the filter.
#include "debug/qedilog/QEDILogger.h"
#include "Framework/Core/testing/UnsupportedQEDI.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// python3's XML parser reads the file; the tags of the root's children, or
// "invalid".
std::string parsedCalls(const std::string& path)
{
    std::string output = path + ".calls";
    std::string command = "python3 -c \"import sys, xml.etree.ElementTree as E\n"
                          "print(' '.join(c.tag for c in E.parse(sys.argv[1]).getroot()))\" '" +
                          path + "' > '" + output + "' 2>/dev/null || echo invalid > '" + output + "'";
    if (std::system(command.c_str()) != 0)
        return "invalid";
    std::string calls = readAll(output);
    return calls.empty() ? calls : calls.substr(0, calls.size() - 1);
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
    ASSERT_EQ(QEDI_STATUS_OK, logger.QEDIXfaceBypass(4, "info", sizeof response, response));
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
                                 "<g>QEDI_BPT_TRIGGER_ON_{READ, WRITE}</g>"})
        EXPECT_NE(std::string::npos, xml.find(expected)) << expected << "\n" << xml;
}

} // namespace
