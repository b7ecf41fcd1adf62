#include "cache/shell/DebugRamSpaces.h"

#include "Framework/Core/Services/DeferredActions.h"
#include "cache/coherency/SystemCoherency.h"
#include "pv/Bus.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

class Ram : public cache::DebugRamDescriptor
{
public:
    Ram(const char* name, bool readable, bool writable) : name(name), readable(readable), writable(writable) {}
    std::string ramName() const override { return name; }
    std::string ramDescription() const override { return std::string("The ") + name + " RAM"; }
    bool isReadable() const override { return readable; }
    bool isWritable() const override { return writable; }

private:
    const char* name;
    bool readable;
    bool writable;
};

TEST(DebugRamSpaces, EachRamGetsOneSpacePerWorldWithOneBlockOverTheWholeRange)
{
    kq::QEDIBase view("cache", nullptr);
    Ram tags("tags", true, true);
    Ram data("data", true, false);
    Ram hidden("hidden", false, false);
    uint32_t next = 0;
    for (Ram* ram : {&tags, &data, &hidden}) {
        kq::QEDIBase::MemoryBlock* block = cache::addNonSecureRamSpace(view, "board.cache", next, *ram);
        ASSERT_NE(nullptr, block);
        EXPECT_EQ(ram, block->context) << "the RAM serves the block's accesses";
        ASSERT_NE(nullptr, cache::addSecureRamSpace(view, "board.cache", next, *ram));
    }
    EXPECT_EQ(6u, next);

    eslapi::QEDIMemSpaceInfo_t spaces[8];
    uint32_t count = 0;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIMemGetSpaces(0, 8, &count, spaces));
    ASSERT_EQ(6u, count);
    struct Expected
    {
        const char* name;
        const char* description;
        uint32_t mode;
    };
    const Expected expected[] = {
        {"board.cache.tags-NS", "Non-Secure: The tags RAM", eslapi::QEDI_MEM_ReadWrite},
        {"board.cache.tags-S", "Secure: The tags RAM", eslapi::QEDI_MEM_ReadWrite},
        {"board.cache.data-NS", "Non-Secure: The data RAM", eslapi::QEDI_MEM_ReadOnly},
        {"board.cache.data-S", "Secure: The data RAM", eslapi::QEDI_MEM_ReadOnly},
        {"board.cache.hidden-NS", "Non-Secure: The hidden RAM", eslapi::QEDI_MEM_WriteOnly},
        {"board.cache.hidden-S", "Secure: The hidden RAM", eslapi::QEDI_MEM_WriteOnly},
    };
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_STREQ(expected[i].name, spaces[i].name);
        EXPECT_STREQ(expected[i].description, spaces[i].description);
        EXPECT_EQ(i, spaces[i].memSpaceId);
        EXPECT_EQ(8u, spaces[i].bitsPerMau);
        EXPECT_EQ(0xFFFFFFFFFFFFu, spaces[i].maxAddress);
        EXPECT_EQ(1u, spaces[i].isCache);
        eslapi::QEDIMemBlockInfo_t block;
        uint32_t blocks = 0;
        ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.QEDIMemGetBlocks(i, 0, 1, &blocks, &block));
        ASSERT_EQ(1u, blocks);
        EXPECT_STREQ(expected[i].name, block.name);
        EXPECT_STREQ("Mem", block.description);
        EXPECT_EQ(0u, block.startAddr);
        EXPECT_EQ(0xFFFFFFFFFFFFu, block.endAddr);
        EXPECT_EQ(expected[i].mode, block.readWrite) << expected[i].name;
        EXPECT_EQ((std::vector<uint32_t>{1, 2, 4, 8, 0}),
                  std::vector<uint32_t>(block.supportedMultiplesOfMAU, block.supportedMultiplesOfMAU + 5));
    }
}

class Sci : public SystemCoherency::sci_slave_if
{
public:
    void print_origin_name(std::ostream&) override {}
    bool describe_origin(std::ostream&) override { return false; }
    void set_coherency_enables(uint32_t, bool, SystemCoherency::sci_effect::effect_t&,
                               SystemCoherency::sci_effect::effect_t&) override
    {
    }
    kq_deferred_actions::deferred_actions_t& get_deferred_actions() override { return deferred; }
    std::ostream& get_report_stream() override { return reports; }

    kq_deferred_actions::deferred_actions_t deferred;
    std::ostringstream reports;
};

TEST(PortPublication, ArraysAndCoherencyPortsGetIndexedNames)
{
    kq::Component component("board:cache", nullptr);
    pv::Device devices[3];
    cache::publishPortArray(component, "upstream", devices, 3);
    cache::publishPortArray(component, "empty", devices, 0);
    // What a lookup of a name that nobody published finds.
    kq::Port* unpublished = component.findPort("never-published");
    EXPECT_EQ(&devices[2], component.findPort("upstream[2]"));
    EXPECT_EQ(unpublished, component.findPort("empty[0]"));

    Sci owner;
    SystemCoherency::system_coherency_slave_ports_t ports(&owner, 3);
    cache::publishSciSlavePorts(ports, component);
    EXPECT_EQ(&ports.port(0), component.findPort("sci_s[0]"));
    EXPECT_EQ(&ports.port(2), component.findPort("sci_s[2]"));
    EXPECT_EQ(unpublished, component.findPort("sci_s[3]"));
}

} // namespace
