#include "Framework/Core/Services/BaseCheckpoint.h"

#include "Framework/Core/Services/ComponentTrace.h"
#include "Framework/Core/Services/SCXStreamInterface.h"
#include "Framework/Core/Services/tests/CheckpointTestSupport.h"
#include "Framework/Core/testing/UnsupportedQEDI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using checkpoint_test::DeviceState;

// The debug view of a component, as far as checkpoints use it: the target name.
class TargetDebug : public kq_testing::UnsupportedQEDI
{
public:
    eslapi::QEDIReturn_t QEDIGetTargetInfo(eslapi::QEDITargetInfo_t* info) override
    {
        std::strncpy(info->targetName, targetName.c_str(), sizeof info->targetName - 1);
        return status;
    }

    std::string targetName = "RAM";
    eslapi::QEDIReturn_t status = eslapi::QEDI_STATUS_OK;
};

// A component as checkpoints see it: a debug interface for its target name
// and a component trace for the checkpoint's trace sources.
class Component : public eslapi::CAInterface
{
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        if (hasDebug && std::strcmp(ifName, eslapi::QEDI::IFNAME()) == 0)
            return &debug;
        if (hasTrace && std::strcmp(ifName, kq::ComponentTrace::KQ_IFNAME()) == 0)
            return &trace;
        return nullptr;
    }

    TargetDebug debug;
    kq::ComponentTrace trace{"RAM", "1.0"};
    bool hasDebug = true;
    bool hasTrace = true;
};

// Records the checkpoint events of a component the way a trace plug-in does:
// the names of the START and END events and the texts of the messages.
class EventLog
{
public:
    explicit EventLog(kq::ComponentTrace& trace)
    {
        for (const char* name : {"CHECKPOINT_SAVE_START", "CHECKPOINT_SAVE_END", "CHECKPOINT_RESTORE_START",
                                 "CHECKPOINT_RESTORE_END", "CHECKPOINT_MESSAGE"}) {
            XTV::v1::TraceSource* source = trace.GetTraceSource(name);
            if (source == nullptr) {
                ADD_FAILURE() << name << " is not listed";
                continue;
            }
            const uint32_t mask = source->GetNumFields() == 1 ? 1 : 0;
            source->CreateEventClass(mask)->RegisterCallback(&EventLog::onEvent, this);
        }
    }

    std::vector<std::string> events;
    std::vector<std::string> messages;

private:
    static void onEvent(void* self, const XTV::v1::EventClass* eventClass, const uint8_t* record)
    {
        EventLog* log = static_cast<EventLog*>(self);
        if (eventClass->GetNumFields() == 0)
            log->events.push_back(eventClass->GetTraceSource()->GetName());
        else
            log->messages.push_back(reinterpret_cast<const char*>(record + eventClass->GetFieldOffset(0)));
    }
};

// Gives each checkpoint a component of its own, made before the checkpoint base.
struct OwnComponent {
    Component component;
};

class DeviceCheckpoint : private OwnComponent, public cp::BaseCheckpoint
{
public:
    explicit DeviceCheckpoint(DeviceState& state) : cp::BaseCheckpoint(&component), log(component.trace), state(state)
    {
    }

    void checkpoint() override
    {
        for (const std::string& name : streamNames)
            state.serialize(*open_stream(name.c_str()));
        if (!thrown.empty())
            throw std::runtime_error(thrown);
    }

    void preconditions(const char*, cp::SerializationInterface* serializer) override
    {
        if (withPreconditions)
            serializer->field("size", state.size);
    }

    Component& owner() { return component; }
    using cp::BaseCheckpoint::backend;
    using cp::BaseCheckpoint::mode;

    EventLog log;
    DeviceState& state;
    std::vector<std::string> streamNames = {"root"};
    bool withPreconditions = true;
    std::string thrown;
};

// Writes the stream "root" with nothing but its header.
class HeaderOnlyCheckpoint : public cp::BaseCheckpoint
{
public:
    using cp::BaseCheckpoint::BaseCheckpoint;
    void checkpoint() override { open_stream("root"); }
};

class BaseCheckpointTest : public ::testing::Test
{
protected:
    bool save(DeviceCheckpoint& checkpoint)
    {
        scx::SCXStreamInterface backend(directory.path(), "board.ram");
        return checkpoint.save(&backend);
    }

    bool restore(DeviceCheckpoint& checkpoint)
    {
        scx::SCXStreamInterface backend(directory.path(), "board.ram");
        return checkpoint.restore(&backend);
    }

    std::string stored(const std::string& stream = "root") const { return directory.read("board.ram-" + stream); }
    void store(const std::string& text) const { directory.write("board.ram-root", text); }

    // Saves a busy device and replaces from by to in the stored text.
    void saveEdited(const std::string& from, const std::string& to)
    {
        DeviceState saved = DeviceState::busy();
        DeviceCheckpoint saver(saved);
        EXPECT_TRUE(save(saver));
        std::string text = stored();
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from << " not in\n" << text;
        store(text.replace(at, from.size(), to));
    }

    struct Restored {
        bool ok = false;
        std::vector<std::string> messages;
        DeviceState state;
    };

    // Restores a fresh device from what is stored.
    Restored restoreFresh()
    {
        Restored result;
        DeviceCheckpoint restorer(result.state);
        result.ok = restore(restorer);
        result.messages = restorer.log.messages;
        return result;
    }

    checkpoint_test::ScratchDirectory directory;
};

TEST_F(BaseCheckpointTest, RestoredStateEqualsSavedStateMemberByMember)
{
    DeviceState saved = DeviceState::busy();
    DeviceCheckpoint saver(saved);
    ASSERT_TRUE(save(saver));
    EXPECT_TRUE(saver.log.messages.empty());
    EXPECT_EQ(saver.backend(), nullptr);

    DeviceState restored;
    DeviceCheckpoint restorer(restored);
    ASSERT_TRUE(restore(restorer)) << ::testing::PrintToString(restorer.log.messages);
    EXPECT_TRUE(restorer.log.messages.empty()) << ::testing::PrintToString(restorer.log.messages);
    EXPECT_EQ(restored.label, saved.label);
    EXPECT_EQ(restored.ratio, saved.ratio);
    EXPECT_EQ(restored.offset, saved.offset);
    EXPECT_EQ(restored.base, saved.base);
    EXPECT_EQ(restored.level, saved.level);
    EXPECT_EQ(restored.registers, saved.registers);
    EXPECT_TRUE(restored == saved);
    EXPECT_EQ(restorer.mode(), 1);
    EXPECT_EQ(restorer.backend(), nullptr);

    // The same object saves and restores again: every run starts with no streams.
    EXPECT_TRUE(save(restorer));
    EXPECT_TRUE(restore(restorer));
    EXPECT_EQ(restorer.mode(), 1);
}

TEST_F(BaseCheckpointTest, StreamTextListsHeaderFirstThenMembersInKeyOrder)
{
    // A stream of an owner without a target name, holding only the header.
    Component nameless;
    nameless.hasDebug = false;
    HeaderOnlyCheckpoint headerOnly(&nameless);
    scx::SCXStreamInterface backend(directory.path(), "board.ram");
    ASSERT_TRUE(headerOnly.save(&backend));
    EXPECT_EQ(stored(), "{\n"
                        "    \"component\" : \"\",\n"
                        "    \"version\" : [11, 6, 36],\n"
                        "    \"preconditions\" : {\n"
                        "    }\n"
                        "}");

    DeviceState busy = DeviceState::busy();
    DeviceCheckpoint device(busy);
    ASSERT_TRUE(save(device));
    const std::string text = stored();
    EXPECT_EQ(text.find("{\n    \"component\" : \"RAM\",\n    \"version\" : [11, 6, 36],\n    \"base\" : "), 0u)
        << text;
    EXPECT_LT(text.find("\"impl\""), text.find("\"preconditions\""));
    EXPECT_LT(text.find("\"preconditions\" : {\n        \"size\" : 8\n    }"), text.find("\"ratio\""));
    EXPECT_LT(text.find("\"ratio\""), text.find("\"registers\""));
}

TEST_F(BaseCheckpointTest, EveryRunIsAnnouncedByStartAndEndEvents)
{
    DeviceState state = DeviceState::busy();
    DeviceCheckpoint checkpoint(state);
    checkpoint.streamNames.clear();
    ASSERT_TRUE(save(checkpoint));
    EXPECT_EQ(access((directory.path() + "/board.ram-root").c_str(), F_OK), -1);

    checkpoint.streamNames = {"root"};
    EXPECT_FALSE(restore(checkpoint));
    EXPECT_EQ(checkpoint.log.events, (std::vector<std::string>{"CHECKPOINT_SAVE_START", "CHECKPOINT_SAVE_END",
                                                               "CHECKPOINT_RESTORE_START", "CHECKPOINT_RESTORE_END"}));
    EXPECT_EQ(checkpoint.log.messages, std::vector<std::string>{"Error: Failed to read stream"});

    // A message longer than the field keeps its first 1023 characters.
    checkpoint.message(std::string(2000, 'x').c_str());
    EXPECT_EQ(checkpoint.log.messages.back(), std::string(1023, 'x'));
}

TEST_F(BaseCheckpointTest, HeaderThatDoesNotMatchIsRefused)
{
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        std::vector<std::string> messages;
    };
    const char* refused = "Error: Checkpointing preconditions do not hold true";
    const Case cases[] = {
        {"older version", "[11, 6, 36]", "[11, 6, 35]",
         {"version[2] is inconsistent: Expected 35, found 36", refused}},
        {"other component", "\"component\" : \"RAM\"", "\"component\" : \"ROM\"",
         {"component is inconsistent: Expected ROM, found RAM", refused}},
        {"other precondition", "\"size\" : 8", "\"size\" : 16",
         {"preconditions.size is inconsistent: Expected 16, found 8", refused}},
        {"four version parts", "[11, 6, 36]", "[11, 6, 36, 1]",
         {"Error: end_array(\"version\") called before all elements were consumed. 3items consumed but array "
          "has 4 elements"}},
        {"two version parts", "[11, 6, 36]", "[11, 6]",
         {"Error: JSON array index out of range (index 2 but array size 2)"}},
        {"no preconditions", "\"preconditions\"", "\"conditions\"",
         {"Error: JSON object has no key \"preconditions\""}},
        {"version as text", "[11, 6, 36]", "\"11.6.36\"",
         {"Error: tried to access value of type string as array"}},
    };
    for (const Case& c : cases) {
        saveEdited(c.from, c.to);
        const Restored restored = restoreFresh();
        EXPECT_FALSE(restored.ok) << c.what;
        EXPECT_EQ(restored.messages, c.messages) << c.what;
        EXPECT_TRUE(restored.state == DeviceState()) << c.what;
    }
}

// What the program prints after the file of a refused stream: a line for
// each value that differs, with the value saved and the value given.
TEST_F(BaseCheckpointTest, ARefusalNamesEachValueThatDiffersSavedAndGiven)
{
    saveEdited("\"size\" : 8", "\"size\" : 16");
    std::string text = stored();
    store(text.replace(text.find("[11, 6, 36]"), 11, "[11, 6, 35]"));
    DeviceState state;
    DeviceCheckpoint restorer(state);
    scx::SCXStreamInterface backend(directory.path(), "board.ram");
    EXPECT_FALSE(restorer.restore(&backend));
    std::string file;
    std::string reason;
    ASSERT_TRUE(backend.failure(file, reason));
    EXPECT_EQ(directory.path() + "/board.ram-root", file);
    EXPECT_EQ("Checkpointing preconditions do not hold true: version[2] saved 35, given 36\n"
              "Checkpointing preconditions do not hold true: size saved 16, given 8",
              reason);
}

// A stream too long for a restore to read is refused by the save that would
// write it, and by the restore of one written otherwise, each naming the file,
// its length and the limit.
TEST_F(BaseCheckpointTest, AStreamTooLongToRestoreIsRefusedNamingItsLengthAndTheLimit)
{
    const std::string limit = " bytes, more than the 67108864 bytes a checkpoint stream may hold";
    const std::string file = directory.path() + "/board.ram-root";
    std::string failedFile;
    std::string reason;

    DeviceState huge = DeviceState::busy();
    huge.label.assign(cp::StreamInterface::largestStream, 'x');
    DeviceCheckpoint saver(huge);
    scx::SCXStreamInterface saving(directory.path(), "board.ram");
    EXPECT_FALSE(saver.save(&saving));
    ASSERT_TRUE(saving.failure(failedFile, reason));
    EXPECT_EQ(file, failedFile);
    ASSERT_GT(reason.size(), limit.size());
    EXPECT_EQ(limit, reason.substr(reason.size() - limit.size()));
    EXPECT_GT(std::stoull(reason), cp::StreamInterface::largestStream) << reason;
    EXPECT_EQ(saver.log.messages, std::vector<std::string>{"Error: " + reason});
    EXPECT_EQ(access(file.c_str(), F_OK), -1);

    DeviceState saved = DeviceState::busy();
    DeviceCheckpoint small(saved);
    ASSERT_TRUE(save(small));
    std::string text = stored();
    text.insert(text.size() - 2, cp::StreamInterface::largestStream, ' ');
    store(text);
    DeviceState state;
    DeviceCheckpoint restorer(state);
    scx::SCXStreamInterface restoring(directory.path(), "board.ram");
    EXPECT_FALSE(restorer.restore(&restoring));
    ASSERT_TRUE(restoring.failure(failedFile, reason));
    EXPECT_EQ(file, failedFile);
    EXPECT_EQ(std::to_string(text.size()) + limit, reason);
    EXPECT_EQ(restorer.log.messages, std::vector<std::string>{"Error: " + reason});
    EXPECT_TRUE(state == DeviceState());
}

TEST_F(BaseCheckpointTest, UnreadableOrMalformedStreamChangesNoState)
{
    DeviceState saved = DeviceState::busy();
    DeviceCheckpoint saver(saved);
    ASSERT_TRUE(save(saver));
    const std::string text = stored();

    struct Case {
        const char* what;
        std::string content; // empty: no file
        const char* message;
    };
    const Case cases[] = {
        {"missing file", "", "Error: Failed to read stream"},
        {"opening brace only", "{", "Error: Error parsing JSON"},
        {"truncated", text.substr(0, text.size() / 2), "Error: Error parsing JSON"},
        {"last brace lost", text.substr(0, text.size() - 1), "Error: Error parsing JSON"},
        {"trailing text", text + "\n}", "Error: Error parsing JSON"},
        {"not an object", "[1, 2]", "Error: tried to access value of type integer as string"},
    };
    for (const Case& c : cases) {
        std::remove((directory.path() + "/board.ram-root").c_str());
        if (!c.content.empty())
            store(c.content);
        const Restored restored = restoreFresh();
        EXPECT_FALSE(restored.ok) << c.what;
        EXPECT_EQ(restored.messages, std::vector<std::string>{c.message}) << c.what;
        EXPECT_TRUE(restored.state == DeviceState()) << c.what;
    }
}

TEST_F(BaseCheckpointTest, NumbersOutOfAMembersRangeAreRefused)
{
    struct Case {
        const char* from;
        const char* to;
        const char* message;
    };
    const Case cases[] = {
        {"\"level\" : 200", "\"level\" : 300", "Error: Value 300 is too large for uint8"},
        {"\"mode\" : 65535", "\"mode\" : -1", "Error: Value -1 is too small for uint16"},
        {"\"bias\" : -100", "\"bias\" : -129", "Error: Value -129 is too small for int8"},
        {"\"delta\" : -70000", "\"delta\" : 2147483648", "Error: Value 2147483648 is too large for int32"},
        {"\"base\" : 18446744073709551615", "\"base\" : 18446744073709551616",
         "Error: tried to access value of type floating point as integer"},
        {"\"level\" : 200", "\"level\" : 2.5", "Error: tried to access value of type floating point as integer"},
    };
    for (const Case& c : cases) {
        saveEdited(c.from, c.to);
        const Restored restored = restoreFresh();
        EXPECT_FALSE(restored.ok) << c.to;
        EXPECT_EQ(restored.messages, std::vector<std::string>{c.message}) << c.to;
    }
}

// A fraction just below 1 (a remainder a component keeps below 1) must not
// come back as 1.
TEST_F(BaseCheckpointTest, DoublesComeBackBitForBit)
{
    DeviceState saved = DeviceState::busy();
    saved.ratio = std::nextafter(1.0, 0.0);
    DeviceCheckpoint saver(saved);
    ASSERT_TRUE(save(saver));
    const Restored restored = restoreFresh();
    ASSERT_TRUE(restored.ok);
    EXPECT_EQ(restored.state.ratio, saved.ratio);
}

TEST_F(BaseCheckpointTest, StreamOpenedTwiceFailsButTheFirstIsStillWritten)
{
    DeviceState saved = DeviceState::busy();
    DeviceCheckpoint saver(saved);
    saver.streamNames = {"root", "root"};
    EXPECT_FALSE(save(saver));
    EXPECT_EQ(saver.log.messages, std::vector<std::string>{"Error: Stream \"root\" is already open"});

    const Restored restored = restoreFresh();
    EXPECT_TRUE(restored.ok);
    EXPECT_TRUE(restored.state == saved);
}

TEST_F(BaseCheckpointTest, StreamThatCannotBeStoredFailsTheSaveSilently)
{
    DeviceState saved = DeviceState::busy();
    DeviceCheckpoint saver(saved);
    saver.streamNames = {"root", "Bad-Name", "data"};
    EXPECT_FALSE(save(saver));
    EXPECT_TRUE(saver.log.messages.empty());
    EXPECT_NE(stored("root"), "");
    EXPECT_EQ(stored("data"), stored("root"));
}

TEST_F(BaseCheckpointTest, OtherExceptionsLeaveTheRunWithoutEndEventButNotItsStreams)
{
    DeviceState saved = DeviceState::busy();
    DeviceCheckpoint saver(saved);
    saver.thrown = "Couldn't open data stream";
    EXPECT_THROW(save(saver), std::runtime_error);
    EXPECT_EQ(saver.log.events, std::vector<std::string>{"CHECKPOINT_SAVE_START"});
    EXPECT_EQ(saver.backend(), nullptr);
    saver.thrown.clear();
    EXPECT_TRUE(save(saver));
    EXPECT_TRUE(saver.log.messages.empty());
}

// Whoever reports the failure names the file: the backend hears which
// stream a failure is in, and why.
TEST_F(BaseCheckpointTest, AFailureIsToldToTheBackendWithItsStream)
{
    saveEdited("\"level\" : 200", "\"level\" : 300");
    DeviceState state;
    DeviceCheckpoint restorer(state);
    scx::SCXStreamInterface backend(directory.path(), "board.ram");
    EXPECT_FALSE(restorer.restore(&backend));
    std::string file;
    std::string reason;
    ASSERT_TRUE(backend.failure(file, reason));
    EXPECT_EQ(file, directory.path() + "/board.ram-root");
    EXPECT_EQ(reason, "Value 300 is too large for uint8");
}

// A state that later versions grew: "extra" and the stream "more" are
// optional, as older checkpoints lack them.
class GrownCheckpoint : public cp::BaseCheckpoint
{
public:
    using cp::BaseCheckpoint::BaseCheckpoint;
    void checkpoint() override
    {
        cp::SerializationInterface* root = open_stream("root");
        if (withExtra && cp::openOptionalObject(*root, "extra")) {
            root->field("value", value);
            root->end_object("extra");
        }
        if (withMore && (mode() == 0 || streamFound("more")))
            open_stream("more");
    }

    bool withExtra = false;
    bool withMore = false;
    uint32_t value = 7;
};

// A backend of a checkpoint saved whole, as one that lists its files is.
class WholeBackend : public scx::SCXStreamInterface
{
public:
    using scx::SCXStreamInterface::SCXStreamInterface;
    bool recordsComplete() override { return true; }
};

TEST_F(BaseCheckpointTest, WhatOlderCheckpointsLackIsRequiredOfOneSavedWhole)
{
    Component component;
    GrownCheckpoint older(&component);
    scx::SCXStreamInterface saving(directory.path(), "board.ram");
    ASSERT_TRUE(older.save(&saving));

    const struct
    {
        bool extra;
        bool more;
        const char* missing;
    } grown[] = {
        {true, false, "JSON object has no key \"extra\""},
        {false, true, "is missing from the checkpoint"},
    };
    for (const auto& g : grown) {
        SCOPED_TRACE(g.missing);
        GrownCheckpoint newer(&component);
        newer.withExtra = g.extra;
        newer.withMore = g.more;
        scx::SCXStreamInterface asItIs(directory.path(), "board.ram");
        EXPECT_TRUE(newer.restore(&asItIs));
        WholeBackend whole(directory.path(), "board.ram");
        EXPECT_FALSE(newer.restore(&whole));
        std::string file;
        std::string reason;
        ASSERT_TRUE(whole.failure(file, reason));
        EXPECT_EQ(reason, g.missing);
    }
}

TEST_F(BaseCheckpointTest, TargetNameComesFromTheOwnersDebugInterface)
{
    DeviceState state;
    DeviceCheckpoint checkpoint(state);
    Component& component = checkpoint.owner();
    EXPECT_EQ(checkpoint.component_name(), "RAM");
    EXPECT_EQ(checkpoint.ObtainInterface(eslapi::QEDI::IFNAME(), 0, nullptr), &component.debug);
    component.debug.status = eslapi::QEDI_STATUS_GeneralError;
    EXPECT_EQ(checkpoint.component_name(), "");
    component.debug.status = eslapi::QEDI_STATUS_OK;
    component.hasDebug = false;
    EXPECT_EQ(checkpoint.component_name(), "");
}

TEST_F(BaseCheckpointTest, CheckpointDestroyedBeforeItsComponentTraceTakesItsSourcesAlong)
{
    Component component;
    {
        HeaderOnlyCheckpoint checkpoint(&component);
        EXPECT_EQ(component.trace.GetNumOfTraceSources(), 5u);
    }
    EXPECT_EQ(component.trace.GetNumOfTraceSources(), 0u);
    EXPECT_EQ(component.trace.GetTraceSource("CHECKPOINT_MESSAGE"), nullptr);
}

TEST_F(BaseCheckpointTest, OwnerWithoutComponentTraceStillCheckpoints)
{
    Component untraced;
    untraced.hasTrace = false;
    HeaderOnlyCheckpoint plain(&untraced);
    scx::SCXStreamInterface backend(directory.path(), "board.ram");
    EXPECT_TRUE(plain.save(&backend));
    EXPECT_EQ(untraced.trace.GetNumOfTraceSources(), 0u);
}

} // namespace
