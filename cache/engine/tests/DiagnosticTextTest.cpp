#include "cache/engine/DiagnosticText.h"

#include "cache/coherency/NsAddrRange.h"
#include "cache/engine/tests/PrintedText.h"
#include "pv/TransactionAttributes.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

TEST(DiagnosticText, PrintersWriteTheirFixedTexts)
{
    const uint64_t dataTransfer = 1ull << 32;
    const uint64_t error = 1ull << 33;
    const uint64_t passDirty = 1ull << 34;
    const uint64_t isShared = 1ull << 35;
    const uint64_t wasUnique = 1ull << 36;
    const cache_test::PrintedText cases[] = {
        {[](std::ostream& os) { ACE::printSnoopResponse(os, 0); }, "PassClean-Unique"},
        {[](std::ostream& os) { ACE::printSnoopResponse(os, 0xFFFFFFFF); }, "PassClean-Unique"},
        {[=](std::ostream& os) { ACE::printSnoopResponse(os, dataTransfer | passDirty | isShared); },
         "PassDirty-Shared-DataTransfer"},
        {[=](std::ostream& os) { ACE::printSnoopResponse(os, wasUnique | error | dataTransfer); },
         "PassClean-Unique-DataTransfer-WasUnique-Error"},
        {[=](std::ostream& os) { ACE::printSnoopResponseShort(os, wasUnique | passDirty); }, "PassDirty-Unique"},
        {[](std::ostream& os) { cache::printShareability(os, 0); }, "nsh"},
        {[](std::ostream& os) { cache::printShareability(os, 3); }, "sys"},
        {[](std::ostream& os) { cache::printShareability(os, 4); }, "<ERROR>"},
        {[](std::ostream& os) { cache::printShareability(os, -1); }, "<ERROR>"},
        {[](std::ostream& os) { cache::printNsAddr(os, 0x8000000012345678ull); }, "ns-0000000012345678"},
        {[](std::ostream& os) { cache::printNsAddr(os, 0x7F00000000001000ull); }, " s-0000000000001000"},
        {[](std::ostream& os) { cache::printNsAddrRange(os, ns_addr_range_t{0x8000000000001000, 0x1FFF}); },
         "[empty]"},
        {[](std::ostream& os) { cache::printNsAddrRange(os, ns_addr_range_t{0x40, 0x8000000000000040}); },
         "[ s-0000000000000040, ns-0000000000000040]"},
    };
    for (const cache_test::PrintedText& c : cases)
        cache_test::expectPrints(c);
}

TEST(DiagnosticText, PreloadRequestShowsTheRequestedState)
{
    std::ostringstream os;
    pv::TransactionAttributes attributes;
    cache::printPreloadRequest(os, attributes, 0x8000000000002000ull, (1ull << 34) | (1ull << 35));
    std::string text = os.str();
    EXPECT_EQ(0u, text.find("preload:[ns-0000000000002000, "));
    EXPECT_EQ(text.size() - std::string(" -> PassDirty-Shared]").size(), text.find(" -> PassDirty-Shared]"));
}

TEST(DiagnosticText, TraceNamesOfOperations)
{
    trace_source_details::enum_values_t ace;
    cache::addAceOperationNames(ace);
    ASSERT_EQ(24u, ace.values().size());
    EXPECT_STREQ("Memory_Barrier", ace.lookup(19));
    EXPECT_STREQ("Default", ace.lookup(18));
    EXPECT_STREQ("DebugWrite", ace.lookup(23));
    trace_source_details::enum_values_t atomics;
    cache::addFarAtomicOperationNames(atomics);
    ASSERT_EQ(10u, atomics.values().size());
    EXPECT_STREQ("compare_and_swap", atomics.lookup(9));
}

} // namespace
