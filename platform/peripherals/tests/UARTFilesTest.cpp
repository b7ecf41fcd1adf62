// The UART's files on their own: the input file's prompt script, the output
// file's text, the shutdown tag, and where they stand across a checkpoint.
#include "platform/peripherals/UARTFiles.h"

#include "Framework/Core/Services/JSONSerialization.h"
#include "platform/peripherals/tests/PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using namespace platform_test;

// The component whose name the files' messages carry and whose run the
// shutdown tag ends.
class Component__FilesOwner : public GeneratedComponent
{
public:
    Component__FilesOwner(const char* name, scx::SimulationContext* context, const kq::Params& params)
        : GeneratedComponent(name, context, params, type())
    {
        construct();
    }

    static const ComponentType& type()
    {
        static const ComponentType owner({"FilesOwner", "Other", "", "1.0", "1.0", "", true, {}, {}});
        return owner;
    }
};

kq::ComponentFactory* FilesOwner_GetFactory()
{
    return newGeneratedFactory<Component__FilesOwner>();
}

std::string scratchPath(const char* what)
{
    return testing::TempDir() + "uart_files_" + what + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name();
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class UARTFilesTest : public testing::Test
{
protected:
    UARTFilesTest()
    {
        owner = make<Component__FilesOwner>(&FilesOwner_GetFactory, nullptr, kq::Params(), "board:uart0");
        parent.reset(new Parent(*owner));
        parent->port.configure(kq::Params());
        engine.attach(*owner->getDebugView());
        files.reset(new UARTFiles(*owner, outFile, inFile, unbuffered, escape, tag));
    }

    void withInput(const std::string& text)
    {
        inFile = scratchPath("in");
        std::ofstream(inFile, std::ios::binary) << text;
        files->restartInput();
        files->open(nullptr);
    }

    // What the input file gives until it gives nothing, each byte in turn.
    std::string received()
    {
        std::string text;
        for (int limit = 0; limit < 1000; ++limit) {
            const uint16_t value = files->hasInput() ? files->takeInput() : UARTFiles::kNoByte;
            if (value & UARTFiles::kNoByte)
                break;
            text.push_back(static_cast<char>(value));
        }
        return text;
    }

    void send(const std::string& text)
    {
        for (char c : text)
            files->transmitted(static_cast<uint8_t>(c));
    }

    std::string outFile;
    std::string inFile;
    bool unbuffered = false;
    std::string escape = "##";
    std::string tag;
    std::unique_ptr<Component__FilesOwner> owner;
    std::unique_ptr<Parent> parent;
    EngineProbe engine;
    std::unique_ptr<UARTFiles> files;
};

struct PromptCase
{
    const char* what;
    const char* escape;
    const char* file;
    // Given before the target sends anything, then after it sends sent.
    const char* before;
    const char* sent;
    const char* after;
};

TEST_F(UARTFilesTest, ThePromptScriptHoldsTheInputUntilTheTargetSendsThePrompt)
{
    const PromptCase cases[] = {
        {"blanks and tabs around the word", "##", "a\n## \tWaitForPrompt\t> \nb\n", "a\n", "> ", "b\n"},
        {"the prompt ends with the line, blanks kept", "##", "##WaitForPrompt ok \nb\n", "", "ok ", "b\n"},
        {"a carriage return ends the line too", "##", "##WaitForPrompt ok\r\nb\n", "", "ok", "b\n"},
        {"a mismatch starts the prompt over without stepping back", "##", "##WaitForPrompt ab\nb\n", "", "aab",
         ""},
        {"the prompt may come after other bytes", "##", "##WaitForPrompt ab\nb\n", "", "xxab", "b\n"},
        {"an escape sequence of the user's", "$ ", "$ WaitForPrompt ?\nb\n", "", "?", "b\n"},
        {"the default escape in another's file is a line", "$ ", "##WaitForPrompt ?\n", "##WaitForPrompt ?\n", "",
         ""},
        {"part of the prompt keeps the wait", "##", "##WaitForPrompt abc\nb\n", "", "ab", ""},
    };
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.what);
        escape = c.escape;
        withInput(c.file);
        EXPECT_EQ(c.before, received());
        send(c.sent);
        EXPECT_EQ(c.after, received());
    }
}

TEST_F(UARTFilesTest, TheOutputFileTakesEveryByteWithNulAsText)
{
    outFile = scratchPath("out");
    files->open(nullptr);
    send(std::string("a\0b\n", 4));
    files->close();
    EXPECT_EQ("a<NUL>b\n", fileText(outFile));
}

struct TagCase
{
    const char* tag;
    const char* sent;
    int shutdowns;
};

TEST_F(UARTFilesTest, TheShutdownTagEndsTheRunEachTimeItIsSentWhole)
{
    const TagCase cases[] = {
        {"END", "xEND", 1},   {"END", "EEND", 0}, {"END", "ENDEND", 1}, {"END", "ENDxEND", 2},
        {"", "END", 0},       {"\xE9", "\xE9", 1},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " / " + c.sent);
        tag = c.tag;
        files->restartShutdownTag();
        engine.shutdowns = 0;
        send(c.sent);
        EXPECT_EQ(c.shutdowns, engine.shutdowns);
    }
}

TEST_F(UARTFilesTest, ACheckpointResumesTheInputInsideThePromptAndTheTag)
{
    tag = "in:!";
    withInput("x\n##WaitForPrompt login:\nroot\n");
    EXPECT_EQ("x\n", received());
    send("login");
    cp::JSONSerialization<0> saving(nullptr);
    files->serialize(saving);

    files.reset(new UARTFiles(*owner, outFile, inFile, unbuffered, escape, tag));
    files->open(nullptr);
    cp::JSONSerialization<1> restoring(nullptr, saving.root());
    files->serialize(restoring);
    EXPECT_EQ("", received());
    send(":");
    EXPECT_EQ("root\n", received());
    EXPECT_EQ(0, engine.shutdowns);
    send("!");
    EXPECT_EQ(1, engine.shutdowns);
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
