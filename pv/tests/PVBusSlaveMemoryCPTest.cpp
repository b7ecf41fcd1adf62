#include "pv/PVBusSlaveMemoryCP.h"

#include "Framework/Core/Services/SCXStreamInterface.h"
#include "Framework/Core/Services/tests/CheckpointTestSupport.h"
#include "pv/BusSlave.h"
#include "Framework/Core/Components/KQControlProtocol.h"
#include "Framework/Core/Services/CheckpointInterface.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// The owner answers no interface queries: the checkpoint needs none.
class Owner : public eslapi::CAInterface
{
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
};

// A slave with its checkpoint, reached through a control port of its own.
struct CheckpointedSlave
{
    explicit CheckpointedSlave(uint64_t size = 0x100000)
        : slave(pv::createBusSlave("ram", nullptr, size, 3)), checkpoint(&owner, &control, *slave)
    {
        control.connectTo(slave->control);
    }

    void write(uint64_t address, uint8_t value)
    {
        uint64_t end = 0;
        *slave->getWriteStorage(address, &end) = value;
    }
    uint8_t read(uint64_t address)
    {
        uint64_t end = 0;
        return *slave->getReadStorage(address, &end);
    }

    Owner owner;
    std::unique_ptr<pv::BusSlave> slave;
    pv::BusSlaveControl control;
    PVBusSlaveMemoryCP checkpoint;
};

class MemoryCheckpoint : public testing::Test
{
protected:
    std::unique_ptr<scx::SCXStreamInterface> backend()
    {
        return std::make_unique<scx::SCXStreamInterface>(directory.path(), "board.ram");
    }

    // Restores the slave from what is stored: empty when it is taken, else
    // the file the failure names and why.
    std::string refusal(CheckpointedSlave& slave)
    {
        std::unique_ptr<scx::SCXStreamInterface> stored = backend();
        if (slave.checkpoint.restore(stored.get()))
            return std::string();
        std::string file;
        std::string reason;
        EXPECT_TRUE(stored->failure(file, reason));
        return file.substr(directory.path().size() + 1) + ": " + reason;
    }

    checkpoint_test::ScratchDirectory directory;
};

TEST_F(MemoryCheckpoint, RestoresEveryStoredPageAndLeavesTheRestUnwritten)
{
    CheckpointedSlave saved;
    saved.slave->setFillPattern(0xFFFFFFFF, 0xFFFFFFFF);
    saved.write(0x1000, 0x11);
    saved.write(0x1FFF, 0x22);
    saved.write(0x80010, 0x33);
    ASSERT_TRUE(saved.checkpoint.save(backend().get()));
    EXPECT_NE(std::string::npos, directory.read("board.ram-root").find("\"regions\""));
    EXPECT_EQ(0x2000u, directory.read("board.ram-data").size());

    CheckpointedSlave restored;
    ASSERT_TRUE(restored.checkpoint.restore(backend().get()));
    EXPECT_EQ(0x11, restored.read(0x1000));
    EXPECT_EQ(0x22, restored.read(0x1FFF));
    EXPECT_EQ(0x33, restored.read(0x80010));
    EXPECT_EQ(0xFF, restored.read(0x80011));
    EXPECT_EQ(0x00, restored.read(0x5000));
}

TEST_F(MemoryCheckpoint, ShortDataStreamFails)
{
    CheckpointedSlave saved;
    saved.write(0x2000, 1);
    ASSERT_TRUE(saved.checkpoint.save(backend().get()));
    CheckpointedSlave restored;

    directory.write("board.ram-data", std::string(100, '\0'));
    EXPECT_EQ("board.ram-data: Couldn't read from data stream", refusal(restored));
}

TEST_F(MemoryCheckpoint, RegionOutsideTheMemoryFailsBeforeAnyByteMoves)
{
    struct Case {
        const char* name;
        uint64_t storedAt; // a page that the smaller memory does not hold whole
        uint64_t smallerSize;
        const char* message;
    };
    const Case cases[] = {
        {"base past the end", 0x80000, 0x4000, "Checkpoint region at 0x80000 of 0x1000 bytes lies outside the memory"},
        {"tail past the end", 0x3000, 0x3800, "Checkpoint region at 0x3000 of 0x1000 bytes lies outside the memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckpointedSlave saved;
        saved.write(0x1000, 0x11);
        saved.write(c.storedAt, 0x22);
        ASSERT_TRUE(saved.checkpoint.save(backend().get()));

        CheckpointedSlave smaller(c.smallerSize);
        EXPECT_EQ(std::string("board.ram-root: ") + c.message, refusal(smaller));
        EXPECT_EQ(0x00, smaller.read(0x1000)) << "the region inside the memory was restored all the same";
    }
}

// A region holds a page of the data at least: a root that lists more
// regions than the memory has pages, or than its data holds, is refused
// while it is read, before its records are built.
TEST_F(MemoryCheckpoint, MoreRegionsThanPagesAreRefusedAsTheyAreRead)
{
    const struct
    {
        uint64_t pages;      // written and saved
        uint64_t memorySize; // of the restoring memory
        uint64_t dataBytes;  // the data stream cut to this
        const char* refusal;
    } cases[] = {
        {4, 0x4000, 0x4000, ""},
        {5, 0x4000, 0x5000, "board.ram-root: lists more regions than the 4 pages its data and the memory hold"},
        {3, 0x100000, 0x2000, "board.ram-root: lists more regions than the 2 pages its data and the memory hold"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pages);
        CheckpointedSlave saved;
        for (uint64_t page = 0; page < c.pages; ++page)
            saved.write(page * 0x1000, uint8_t(page + 1));
        ASSERT_TRUE(saved.checkpoint.save(backend().get()));
        directory.write("board.ram-data", directory.read("board.ram-data").substr(0, c.dataBytes));
        CheckpointedSlave smaller(c.memorySize);
        EXPECT_EQ(c.refusal, refusal(smaller));
        EXPECT_EQ(*c.refusal ? 0 : 4, smaller.read(0x3000));
    }
}

TEST_F(MemoryCheckpoint, DebugViewFromControlCarriesTheCheckpoint)
{
    CheckpointedSlave saved;
    saved.write(0x3000, 0x44);
    kq::KQControlProtocol parent;
    ASSERT_TRUE(parent.connectTo(*saved.slave->findPort("$control")));
    kq::QEDIInterfaceMap views;
    parent.populateQEDIMap(views, "board.");
    ASSERT_EQ(1u, views.size());
    EXPECT_EQ("board.ram", views.begin()->first);
    auto* checkpoint = static_cast<cp::CheckpointInterface*>(
        views.begin()->second->ObtainInterface("CheckpointInterface0", 0, nullptr));
    ASSERT_NE(nullptr, checkpoint);
    ASSERT_TRUE(checkpoint->save(backend().get()));
    CheckpointedSlave restored;
    ASSERT_TRUE(restored.checkpoint.restore(backend().get()));
    EXPECT_EQ(0x44, restored.read(0x3000));
}

} // namespace
