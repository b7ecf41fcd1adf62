#include "Framework/Core/Support/BuiltinParameterTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace eslapi;

TEST(BuiltinParameterTablesTest, ComponentTypesWithTheirDescriptions)
{
    const struct
    {
        const char* name;
        const char* version;
        const char* componentType;
        uint32_t numberOfParameters;
        size_t rows;
    } cases[] = {
        {"HostBridge", "unreleased", "Peripheral", 5, 5},
        {"SMSC_91C111", "1.00", "Target", 5, 5},
        {"TelnetTerminal", "11.6.36", "Target", 8, 8},
        {"GUIPoll", "11.6.36", "Target", 1, 2},
        {"PPUv0", "unreleased", "Peripheral", 12, 12},
        {"PDCM", "unreleased", "Peripheral", 1, 1},
        {"PVBusExclusiveMonitor", "unreleased", "Bus", 9, 9},
        {"PVCache", "11.6.36", "Bus", 22, 22},
        {"PVBusLogger", "unreleased", "Bus", 2, 2},
    };
    for (const auto& c : cases)
    {
        const kq::BuiltinComponentTables* tables = kq::findBuiltinComponentTables(c.name);
        ASSERT_NE(tables, nullptr) << c.name;
        const QEDITargetInfo_t& info = tables->targetInfo;
        EXPECT_STREQ(info.targetName, c.name);
        EXPECT_STREQ(info.version, c.version);
        EXPECT_STREQ(info.componentType, c.componentType);
        EXPECT_EQ(info.numberOfParameters, c.numberOfParameters) << c.name;
        EXPECT_EQ(tables->parameters.size(), c.rows) << c.name;
        EXPECT_EQ(info.id, 0u);
        EXPECT_STREQ(info.instanceName, "");
        EXPECT_FALSE(info.executesSoftware);
        EXPECT_EQ(info.isHardwareModel, 0u);
        for (const QEDIParameterInfo_t& row : tables->parameters)
        {
            EXPECT_LT(std::strlen(row.description), QEDI_TEXT_SIZE) << row.name;
            if (row.dataType != QEDI_PARAM_STRING)
            {
                EXPECT_STREQ(row.defaultString, "") << row.name;
            }
        }
    }
    EXPECT_EQ(kq::findBuiltinComponentTables("TORVA_UART"), nullptr);
}

TEST(BuiltinParameterTablesTest, RowsKeepTheirStoredValues)
{
    const std::vector<QEDIParameterInfo_t>& telnet = kq::findBuiltinComponentTables("TelnetTerminal")->parameters;
    for (const QEDIParameterInfo_t& row : telnet)
        EXPECT_EQ(row.id, 1u) << "repeated ids are kept: " << row.name;
    EXPECT_STREQ(telnet[4].name, "terminal_command");
    EXPECT_EQ(telnet[4].maxValue, 4294967295LL);
    EXPECT_EQ(telnet[3].maxValue, 4294967295LL);

    const std::vector<QEDIParameterInfo_t>& cache = kq::findBuiltinComponentTables("PVCache")->parameters;
    EXPECT_STREQ(cache[4].name, "cache_state_modelled");
    EXPECT_EQ(cache[4].isRunTime, 1u);
    for (const QEDIParameterInfo_t& row : cache)
        if (&row != &cache[4])
        {
            EXPECT_EQ(row.isRunTime, 0u) << row.name;
        }
    EXPECT_STREQ(cache[10].name, "read_latency");
    EXPECT_EQ(cache[10].maxValue, -1);
    EXPECT_STREQ(cache[10].description, "Timing annotation latency for read accesses given in ticks per byte accessed. "
                                        "This is only used when cache_state_modelled=true");
    EXPECT_EQ(cache[7].defaultValue, 4294967295LL);
    EXPECT_NE(std::strstr(cache[19].description,
                          "attributes to use:-\n    0 -- use WriteThrough (recommended by the bus protocol)\n"),
              nullptr);
    EXPECT_STREQ(cache[8].defaultString, "env");
    EXPECT_EQ(cache[8].minValue, 4294967295LL);
    EXPECT_EQ(cache[8].maxValue, 4294967295LL);

    const QEDIParameterInfo_t& revision = kq::findBuiltinComponentTables("PPUv0")->parameters[11];
    EXPECT_EQ(revision.dataType, static_cast<uint32_t>(QEDI_PARAM_STRING));
    EXPECT_STREQ(revision.defaultString, "r0p0");
    EXPECT_EQ(revision.minValue, 0);
    EXPECT_EQ(revision.maxValue, 0);
    EXPECT_EQ(revision.defaultValue, 0);
}

TEST(BuiltinParameterTablesTest, PluginParameterLists)
{
    const std::vector<QEDIParameterInfo_t>& remote = kq::qediRemoteConnectionParameters();
    ASSERT_EQ(remote.size(), 4u);
    EXPECT_STREQ(remote[2].name, "port");
    EXPECT_EQ(remote[2].dataType, static_cast<uint32_t>(QEDI_PARAM_INT));
    EXPECT_EQ(remote[2].defaultValue, 31627);
    EXPECT_EQ(remote[2].minValue, 1);
    EXPECT_EQ(remote[2].maxValue, 65535);
    EXPECT_STREQ(remote[1].defaultString, "127.0.0.1");
    EXPECT_STREQ(remote[1].description, "Network address the server should listen on if enable_remote_qedi is set "
                                        "(\"127.0.0.1\" by default)");

    const std::vector<QEDIParameterInfo_t>& prefetch = kq::dataPrefetchPluginParameters();
    ASSERT_EQ(prefetch.size(), 3u);
    EXPECT_EQ(prefetch[2].defaultValue, 65535);

    const std::vector<QEDIParameterInfo_t>& cpi = kq::cpiPerClassPluginParameters();
    ASSERT_EQ(cpi.size(), 1u);
    EXPECT_STREQ(cpi[0].name, "cpi_file");
}

} // namespace
