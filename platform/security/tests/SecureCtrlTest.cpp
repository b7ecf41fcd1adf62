#include "platform/peripherals/tests/DeviceViews.h"
#include "platform/power/tests/TestBench.h"
#include "platform/security/SecureCtrlAddressMap.h"
#include "platform/security/TKB2_SecureCtrl.h"

#include "Framework/Core/Debug/QEDIBase.h"
#include "pv/tests/TraceFieldLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QXT_TKB2_Gardix_GX9_HJV_DUZ;
using namespace testbench;
using kq::Signal;
using pv::Tx_Result;

// Register offsets of the board's secure window.
constexpr uint64_t CTRL = 0x000, SecErrState = 0x008, CPUWAIT = 0x00C, AHBSELCTRL0 = 0x020, APBSELCTRL0 = 0x030,
                   AHBSAPCTRL0 = 0x040, APBSAPCTRL0 = 0x050, FLASH_CTRL = 0x1000, FLASH_WMK_RBAR = 0x1008,
                   FLASH_WMK_RLAR = 0x100C, FLASH_BLK_MAX = 0x1010, FLASH_BLK_IDX = 0x1018, FLASH_BLK_LUT = 0x101C,
                   SRAM_CTRL = 0x3000;
// Of the board's non-secure window.
constexpr uint64_t AHBNSAPCTRL0 = 0x030, APBNSAPCTRL0 = 0x040;
// Of the subsystem's windows.
constexpr uint64_t SECRESPCFG = 0x010, NSCCFG = 0x014, SECPPCINTSTAT = 0x020, SECPPCINTCLR = 0x024,
                   SECPPCINTEN = 0x028, SECMSCINTSTAT = 0x030, SECMSCINTCLR = 0x034, SECMSCINTEN = 0x038,
                   BRGINTSTAT = 0x040, BRGINTCLR = 0x044, BRGINTEN = 0x048,
                   AHBNSPPCEXP3 = 0x06C, APBNSPPC0 = 0x070, APBNSPPCEXP2 = 0x088, AHBSPPPCEXP3 = 0x0AC,
                   APBSPPPC0 = 0x0B0, APBSPPPCEXP2 = 0x0C8, AHBNSPPPCEXP3 = 0x0AC, APBNSPPPCEXP2 = 0x0C8;

// The IDAU behind the block's "idau" port: it keeps the records written.
struct IdauProbe
{
    IdauProbe()
    {
        port.doReadAccess.bind<&IdauProbe::read>(this);
        port.doWriteAccess.bind<&IdauProbe::write>(this);
    }
    // Only the bus discovery reads.
    Tx_Result read(pv::DownstreamRequest<pv::AccessRead>*) { return Tx_Result::OK; }
    Tx_Result write(pv::DownstreamRequest<pv::AccessWrite>* request)
    {
        std::vector<uint64_t> record(4);
        std::memcpy(record.data(), request->access->data, 32);
        records.push_back(record);
        return Tx_Result::OK;
    }
    pv::Bus port;
    std::vector<std::vector<uint64_t>> records;
};

// Whatever lies behind the filter: reads see 0xAB.
struct Behind
{
    Behind() { port.doReadAccess.bind<&Behind::read>(this); port.doWriteAccess.bind<&Behind::write>(this); }
    Tx_Result read(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        if (request->access->data)
            std::memset(request->access->data, 0xAB, request->access->totalBytes());
        return Tx_Result::OK;
    }
    Tx_Result write(pv::DownstreamRequest<pv::AccessWrite>*) { return Tx_Result::OK; }
    pv::Bus port;
};

class SecureCtrlTest : public testing::Test
{
protected:
    enum Window
    {
        BoardSecure,
        BoardNonSecure,
        SubsystemSecure,
        SubsystemNonSecure
    };

    void build(int platformType, const kq::Params& extra = kq::Params(), bool start = true)
    {
        kq::Params params = extra;
        params["platform_type"].setInt(platformType);
        kq::ComponentFactory* factory = TKB2_SecureCtrl_GetFactory();
        block.reset(static_cast<Component__TKB2_SecureCtrl*>(
            factory->instantiate("board:tkb2_secure_control_register_block", nullptr, params)));
        factory->release();
        const char* windows[4] = {"pvbus_secure_tkb2", "pvbus_nonsecure_tkb2", "pvbus_secure_ombra",
                                  "pvbus_nonsecure_ombra"};
        for (int i = 0; i < 4; ++i)
            buses[i].connectTo(*block->findPort(windows[i]));
        filterIn.connectTo(*block->findPort("mem_gating_filter_in"));
        block->findPort("mem_gating_filter_out")->connectTo(behind.port);
        block->findPort("idau")->connectTo(idau.port);
        const struct
        {
            const char* name;
            kq::Port* log;
        } outputs[] = {{"dbgen_out", &dbgen.port},         {"spiden_out", &spiden.port},
                       {"spniden_out", &spniden.port},     {"nsdefslv_out", &nsdefslv.port},
                       {"dma0_secure", &dma0.port},        {"dma1_secure", &dma1.port},
                       {"SecureErrorIRQ", &secureError.port}, {"ppc_out", &ppcOut.port},
                       {"msc_out", &mscOut.port},          {"brg_out", &brgOut.port},
                       {"security_resp", &securityResponse.port},
                       {"apbpppc0", &apbUnprivileged0.port}};
        for (const auto& output : outputs)
            block->findPort(output.name)->connectTo(*output.log);
        block->findPort("cpuwait_out", 1)->connectTo(cpuWait1.port);
        block->findPort("ahbpppcexp", 3)->connectTo(ahbUnprivileged3.port);
        for (int i = 0; i < 32; ++i) {
            ppcIn[i].connectTo(*block->findPort("ppc_in", i));
            mscIn[i].connectTo(*block->findPort("msc_in", i));
            brgIn[i].connectTo(*block->findPort("brg_in", i));
        }
        router.connectTo(*block->findPort("filter_platform_type"));
        lifecycle.reset(new Lifecycle(*block));
        if (start)
            lifecycle->start();
    }

    void clearLogs()
    {
        for (SignalLog* log : {&dbgen, &spiden, &spniden, &nsdefslv, &dma0, &dma1, &secureError, &ppcOut, &mscOut,
                               &brgOut, &cpuWait1})
            log->values.clear();
        for (ValueLog* log : {&securityResponse, &apbUnprivileged0, &ahbUnprivileged3})
            log->values.clear();
    }

    Tx_Result::Status readStatus(Window window, uint64_t offset, uint32_t& value, int32_t log2Size = 2,
                                 bool privileged = true, bool nonSecure = false)
    {
        return BusAccess::read(buses[window], offset, value, log2Size, attributesOf(nonSecure, privileged))
            .getStatus();
    }
    Tx_Result::Status writeStatus(Window window, uint64_t offset, uint32_t value, int32_t log2Size = 2,
                                  bool privileged = true, bool nonSecure = false)
    {
        return BusAccess::write(buses[window], offset, value, log2Size, attributesOf(nonSecure, privileged))
            .getStatus();
    }
    uint32_t read(Window window, uint64_t offset)
    {
        uint32_t value = 0;
        EXPECT_EQ(Tx_Result::OK, readStatus(window, offset, value)) << window << " " << std::hex << offset;
        return value;
    }
    void write(Window window, uint64_t offset, uint32_t value)
    {
        EXPECT_EQ(Tx_Result::OK, writeStatus(window, offset, value)) << window << " " << std::hex << offset;
    }

    // What an access through the filter ends with: passed (0xAB), zeros or ABORT.
    std::string filtered(uint64_t address, bool nonSecure, bool privileged, bool isRead = true)
    {
        pv::TransactionAttributes attributes = attributesOf(nonSecure, privileged);
        if (!isRead) {
            pv::testing::IssuedAccess<pv::AccessWrite> access(address, attributes);
            return access.through(filterIn).isOK() ? "ok" : "abort";
        }
        pv::testing::IssuedAccess<pv::AccessRead> access(address, attributes);
        Tx_Result result = access.through(filterIn);
        if (!result.isOK())
            return "abort";
        return access.data[0] == 0xAB ? "pass" : "zero";
    }
    size_t pulses()
    {
        size_t count = secureError.values.size() / 2;
        secureError.values.clear();
        return count;
    }

    std::unique_ptr<Component__TKB2_SecureCtrl> block;
    pv::Bus buses[4];
    pv::Bus filterIn;
    Behind behind;
    IdauProbe idau;
    SignalLog dbgen, spiden, spniden, nsdefslv, dma0, dma1, secureError, ppcOut, mscOut, brgOut, cpuWait1;
    ValueLog securityResponse, apbUnprivileged0, ahbUnprivileged3;
    StateSignal_89 ppcIn[32], mscIn[32], brgIn[32];
    PVBusRouterControl_89 router;
    std::unique_ptr<Lifecycle> lifecycle;
};

TEST_F(SecureCtrlTest, EveryWindowServesPrivilegedAccessesOnly)
{
    build(0);
    for (Window window : {BoardSecure, BoardNonSecure, SubsystemSecure, SubsystemNonSecure}) {
        for (bool nonSecure : {false, true}) {
            for (bool privileged : {false, true}) {
                uint32_t value;
                const Tx_Result::Status expected = privileged ? Tx_Result::OK : Tx_Result::ABORT;
                EXPECT_EQ(expected, readStatus(window, 0xFE0, value, 2, privileged, nonSecure))
                    << window << nonSecure << privileged;
                EXPECT_EQ(expected, writeStatus(window, 0x800, 0, 2, privileged, nonSecure))
                    << window << nonSecure << privileged;
            }
        }
    }

    struct Case
    {
        Window window;
        bool isRead;
        uint64_t offset;
        int32_t log2Size;
        bool privileged;
        Tx_Result::Status status;
    } cases[] = {
        {BoardSecure, true, 0x002, 0, true, Tx_Result::OK},
        {BoardSecure, true, 0x001, 1, true, Tx_Result::ABORT},
        {BoardSecure, true, 0x000, 3, true, Tx_Result::ABORT},
        {BoardSecure, false, 0x002, 2, true, Tx_Result::ABORT},
        {BoardSecure, false, 0x008, 1, true, Tx_Result::OK},
        {SubsystemSecure, false, 0x011, 0, false, Tx_Result::OK},
        {SubsystemSecure, false, 0x012, 1, true, Tx_Result::OK},
        {SubsystemSecure, false, 0x012, 2, true, Tx_Result::ABORT},
        {SubsystemNonSecure, false, 0x000, 3, true, Tx_Result::ABORT},
    };
    for (const Case& c : cases) {
        uint32_t value = 0;
        const Tx_Result::Status status = c.isRead ? readStatus(c.window, c.offset, value, c.log2Size, c.privileged)
                                                  : writeStatus(c.window, c.offset, 0xFFFF, c.log2Size, c.privileged);
        EXPECT_EQ(c.status, status) << c.window << " " << c.isRead << " " << std::hex << c.offset;
    }
    EXPECT_EQ(0u, read(SubsystemSecure, SECRESPCFG)) << "the halfword write was dropped";
}

TEST_F(SecureCtrlTest, ControlRegisterThroughTheLifecycle)
{
    build(0, kq::Params(), false);
    EXPECT_EQ(0x0001000Fu, read(BoardSecure, CTRL)) << "after construction";
    lifecycle->port.configure(kq::Params());
    lifecycle->port.init();
    EXPECT_EQ(0x0000000Fu, read(BoardSecure, CTRL)) << "after init";
    lifecycle->port.reset(0);
    EXPECT_EQ(0x0001000Fu, read(BoardSecure, CTRL)) << "after reset";
    uint32_t byte = 0;
    EXPECT_EQ(Tx_Result::OK, readStatus(BoardSecure, 0x002, byte, 0));
    EXPECT_EQ(1u, byte & 0xFF);
    EXPECT_EQ(std::vector<Signal::State>{Signal::Asserted}, dbgen.values);
    EXPECT_EQ(std::vector<Signal::State>{Signal::Asserted}, nsdefslv.values);
    EXPECT_EQ(std::vector<Signal::State>{Signal::Asserted}, cpuWait1.values);
    EXPECT_EQ(std::vector<Signal::State>{Signal::Asserted}, dma0.values);

    clearLogs();
    write(BoardSecure, CTRL, 0);
    EXPECT_EQ(3u, read(BoardSecure, CTRL));
    EXPECT_EQ(std::vector<Signal::State>{Signal::Deasserted}, spiden.values);
    EXPECT_EQ(std::vector<Signal::State>{Signal::Deasserted}, spniden.values);
    EXPECT_EQ(std::vector<Signal::State>{Signal::Deasserted}, nsdefslv.values);
    EXPECT_TRUE(dbgen.values.empty()) << "bits 0 and 1 never change";

    write(BoardSecure, CPUWAIT, 1);
    EXPECT_EQ(1u, read(BoardSecure, CPUWAIT));
    EXPECT_EQ(std::vector<Signal::State>{Signal::Deasserted}, cpuWait1.values);
}

TEST_F(SecureCtrlTest, OnTheSubsystemVariantsCpuWaitAndDebugEnablesAreNotDriven)
{
    build(1);
    EXPECT_EQ(2u, read(BoardSecure, CPUWAIT));
    write(BoardSecure, CPUWAIT, 1);
    EXPECT_EQ(2u, read(BoardSecure, CPUWAIT));
    write(BoardSecure, CTRL, 0);
    EXPECT_TRUE(cpuWait1.values.empty());
    EXPECT_TRUE(spiden.values.empty());
    EXPECT_EQ((std::vector<Signal::State>{Signal::Asserted, Signal::Deasserted}), nsdefslv.values);
}

TEST_F(SecureCtrlTest, BoardRegistersKeepTheirBitsAndDriveOnlyOnChange)
{
    build(0);
    // SecErrState collects refusals and is written one to clear.
    filtered(0x40010000, false, true);
    filtered(0x50020000, true, true);
    EXPECT_EQ(0x30u, read(BoardSecure, SecErrState));
    write(BoardSecure, SecErrState, 0x10);
    EXPECT_EQ(0x20u, read(BoardSecure, SecErrState));

    clearLogs();
    write(BoardSecure, AHBSELCTRL0, 0xFFFFFFFF);
    EXPECT_EQ(0x0003830Fu, read(BoardSecure, AHBSELCTRL0));
    EXPECT_EQ(std::vector<Signal::State>{Signal::Deasserted}, dma0.values);
    EXPECT_EQ(std::vector<Signal::State>{Signal::Deasserted}, dma1.values);
    write(BoardSecure, AHBSELCTRL0, 0xFFFFFFFF);
    EXPECT_EQ(1u, dma0.values.size()) << "an unchanged value drives nothing";

    write(BoardSecure, APBSELCTRL0, 0xFFFFFFFF);
    EXPECT_EQ(0x811F0177u, read(BoardSecure, APBSELCTRL0));
    write(BoardNonSecure, APBNSAPCTRL0, 0xFFFFFFFF);
    EXPECT_EQ(0x0001830Fu, read(BoardNonSecure, APBNSAPCTRL0));
    EXPECT_EQ(0u, read(BoardSecure, 0x024)) << "AHBSELCTRL1 reads 0";

    write(BoardSecure, FLASH_CTRL, 0xFF);
    EXPECT_EQ(0x37u, read(BoardSecure, FLASH_CTRL));
    write(BoardSecure, FLASH_WMK_RLAR, 0x1000);
    EXPECT_EQ(0x101Fu, read(BoardSecure, FLASH_WMK_RLAR));
    write(BoardSecure, FLASH_WMK_RBAR, 0xFFFFFFFF);
    EXPECT_EQ(0x00FFFFE0u, read(BoardSecure, FLASH_WMK_RBAR));
    EXPECT_EQ(511u, read(BoardSecure, FLASH_BLK_MAX));
    write(BoardSecure, FLASH_BLK_IDX, 5);
    write(BoardSecure, FLASH_BLK_LUT, 0xA5);
    write(BoardSecure, FLASH_BLK_IDX, 512);
    EXPECT_EQ(5u, read(BoardSecure, FLASH_BLK_IDX));
    EXPECT_EQ(0xA5u, read(BoardSecure, FLASH_BLK_LUT)) << "the word at the kept index";
}

TEST_F(SecureCtrlTest, BlockConfigurationSetsTheTableSizeAndTheWatermarkSupport)
{
    struct Case
    {
        const char* blockConfiguration;
        bool watermark;
        uint32_t blockMax;
        uint32_t control;
    } cases[] = {{"3", true, 511, 4}, {"0", false, 4095, 0}, {"12", true, 0, 4}, {"20", true, 0, 4}};
    for (const Case& c : cases) {
        kq::Params params;
        params["FLASH_BLOCK_CFG"].assign(c.blockConfiguration);
        params["FLASH_WATERMARK_SUPPORTED"].setBool(c.watermark);
        build(0, params);
        EXPECT_EQ(c.blockMax, read(BoardSecure, FLASH_BLK_MAX)) << c.blockConfiguration;
        EXPECT_EQ(c.control, read(BoardSecure, FLASH_CTRL)) << c.blockConfiguration;
    }
}

TEST_F(SecureCtrlTest, ExpansionMasksLoseTheirDisabledBitsAndDriveTheirSlots)
{
    kq::Params params;
    params["APBPPCEXP_DIS2"].assign("0x00FF");
    build(0, params);
    for (uint64_t offset : {APBSPPPCEXP2, APBNSPPCEXP2}) {
        write(SubsystemSecure, offset, 0xFFFF);
        EXPECT_EQ(0xFF00u, read(SubsystemSecure, offset));
    }
    write(SubsystemNonSecure, APBNSPPPCEXP2, 0xFFFF);
    EXPECT_EQ(0xFF00u, read(SubsystemNonSecure, APBNSPPPCEXP2));

    write(SubsystemSecure, AHBNSPPCEXP3, 0x0F0F);
    write(SubsystemNonSecure, AHBNSPPPCEXP3, 0xFFFF);
    write(SubsystemSecure, AHBSPPPCEXP3, 0xFFFF);
    EXPECT_EQ((std::vector<uint32_t>{0x0F0F, 0xF0F0}), ahbUnprivileged3.values)
        << "non-secure slots from the non-secure window, secure ones from the secure window";

    write(SubsystemSecure, APBNSPPC0, 0xFF);
    EXPECT_EQ(7u, read(SubsystemSecure, APBNSPPC0));
    write(SubsystemSecure, APBSPPPC0, 0xFF);
    EXPECT_EQ(std::vector<uint32_t>{0}, apbUnprivileged0.values) << "every slot is non-secure";
    write(SubsystemSecure, SECRESPCFG, 0xFF);
    EXPECT_EQ(std::vector<uint32_t>{1}, securityResponse.values);
}

TEST_F(SecureCtrlTest, ProtectionInterruptsAreLatchedWhileEnabled)
{
    build(2);
    clearLogs();
    ppcIn[4].setValue(Signal::Asserted);
    EXPECT_EQ(0u, read(SubsystemSecure, SECPPCINTSTAT));
    EXPECT_TRUE(ppcOut.values.empty());
    write(SubsystemSecure, SECPPCINTEN, 0x10);
    EXPECT_EQ(0u, read(SubsystemSecure, SECPPCINTSTAT)) << "an assertion while disabled is lost";
    ppcIn[4].setValue(Signal::Asserted);
    EXPECT_EQ(0x10u, read(SubsystemSecure, SECPPCINTSTAT));
    EXPECT_EQ(Signal::Asserted, ppcIn[4].getValue());
    EXPECT_EQ(Signal::Asserted, ppcOut.values.back());
    write(SubsystemSecure, SECPPCINTCLR, 0x10);
    EXPECT_EQ(0u, read(SubsystemSecure, SECPPCINTSTAT));
    EXPECT_EQ(Signal::Deasserted, ppcOut.values.back());

    write(SubsystemSecure, SECMSCINTEN, 0x00080000);
    mscIn[3].setValue(Signal::Asserted);
    mscIn[20].setValue(Signal::Asserted);
    EXPECT_EQ(0x00080000u, read(SubsystemSecure, SECMSCINTSTAT));
    EXPECT_EQ(Signal::Asserted, mscOut.values.back());
    EXPECT_EQ(Signal::Asserted, mscIn[19].getValue());
    EXPECT_EQ(Signal::Deasserted, mscIn[3].getValue());
    write(SubsystemSecure, SECMSCINTCLR, 0x00080000);
    EXPECT_EQ(0u, read(SubsystemSecure, SECMSCINTSTAT));
    EXPECT_EQ(Signal::Deasserted, mscOut.values.back());

    write(SubsystemSecure, SECPPCINTEN, 0x1);
    ppcIn[0].setValue(Signal::Asserted);
    lifecycle->port.reset(0);
    EXPECT_EQ(0u, read(SubsystemSecure, SECPPCINTSTAT)) << "reset clears the latches";
}

// Bridge input i shows as status bit i + 16, latched only while that bit is
// enabled; inputs 16 and above have no status bit.
TEST_F(SecureCtrlTest, BridgeErrorInterruptsAreLatchedWhileEnabled)
{
    build(2);
    clearLogs();
    brgIn[2].setValue(Signal::Asserted);
    EXPECT_EQ(0u, read(SubsystemSecure, BRGINTSTAT));
    EXPECT_TRUE(brgOut.values.empty());
    write(SubsystemSecure, BRGINTEN, 0x0004FFFF);
    EXPECT_EQ(0x00040000u, read(SubsystemSecure, BRGINTEN));
    EXPECT_EQ(0u, read(SubsystemSecure, BRGINTSTAT)) << "an assertion while disabled is lost";
    brgIn[2].setValue(Signal::Asserted);
    brgIn[3].setValue(Signal::Asserted);
    brgIn[18].setValue(Signal::Asserted);
    EXPECT_EQ(0x00040000u, read(SubsystemSecure, BRGINTSTAT));
    EXPECT_EQ(Signal::Asserted, brgOut.values.back());
    // BRGINTCLR takes only the status half; a released input clears its bit too.
    write(SubsystemSecure, BRGINTCLR, 0x00000004);
    EXPECT_EQ(0x00040000u, read(SubsystemSecure, BRGINTSTAT));
    write(SubsystemSecure, BRGINTCLR, 0x00040000);
    EXPECT_EQ(0u, read(SubsystemSecure, BRGINTSTAT));
    EXPECT_EQ(Signal::Deasserted, brgOut.values.back());
    brgIn[2].setValue(Signal::Asserted);
    EXPECT_EQ(Signal::Asserted, brgOut.values.back());
    brgIn[2].setValue(Signal::Deasserted);
    EXPECT_EQ(Signal::Deasserted, brgOut.values.back());

    brgIn[2].setValue(Signal::Asserted);
    lifecycle->port.reset(0);
    EXPECT_EQ(0u, read(SubsystemSecure, BRGINTSTAT)) << "reset clears the latches";
    EXPECT_EQ(0u, read(SubsystemSecure, BRGINTEN));
}

TEST_F(SecureCtrlTest, NonSecureCallableChangesAreSentToTheIdau)
{
    build(2);
    write(SubsystemSecure, NSCCFG, 3);
    ASSERT_EQ(2u, idau.records.size());
    EXPECT_EQ((std::vector<uint64_t>{0x10000000, 0x1FFFFFFF, 0x501, 0}), idau.records[0]);
    EXPECT_EQ((std::vector<uint64_t>{0x30000000, 0x3FFFFFFF, 0x503, 0}), idau.records[1]);
    write(SubsystemSecure, NSCCFG, 3);
    EXPECT_EQ(2u, idau.records.size());
    write(SubsystemSecure, NSCCFG, 2);
    ASSERT_EQ(3u, idau.records.size());
    EXPECT_EQ((std::vector<uint64_t>{0x10000000, 0x1FFFFFFF, 0x101, 0}), idau.records[2]);
    EXPECT_EQ(2u, read(SubsystemSecure, NSCCFG));
}

TEST_F(SecureCtrlTest, TheDebugViewReachesEveryWindowWithTheBusEffects)
{
    build(0);
    kq::QEDIBase& view = *block->getDebugView();
    eslapi::QEDIReg_t record;
    record.regNumber = 35;
    record.bytes[0] = 1;
    uint32_t done = 0;
    view.QEDIRegWrite(1, &record, &done, 1);
    EXPECT_EQ(1u, read(SubsystemSecure, SECRESPCFG));
    EXPECT_EQ(std::vector<uint32_t>{1}, securityResponse.values);

    write(BoardNonSecure, AHBNSAPCTRL0, 0x0F);
    eslapi::QEDIReg_t nonSecureRecord;
    nonSecureRecord.regNumber = 19;
    view.QEDIRegRead(1, &nonSecureRecord, &done, 1);
    EXPECT_EQ(0x0F, nonSecureRecord.bytes[0]);

    eslapi::QEDITargetFeatures_t features;
    view.QEDIXfaceGetFeatures(&features);
    EXPECT_EQ(99u, features.nExtendedTargetFeaturesRegNum);
    EXPECT_EQ(0u, router.filter(nullptr, 0, true));
    build(2);
    EXPECT_EQ(1u, router.filter(nullptr, 0, true));
}

TEST_F(SecureCtrlTest, TheBoardFilterChecksPeripheralSecurityAndPrivilege)
{
    build(0);
    clearLogs();
    EXPECT_EQ("pass", filtered(0x50010000, false, true)) << "AHB slot 0, secure alias";
    EXPECT_EQ("abort", filtered(0x40010000, false, true)) << "through the non-secure alias, not selected";
    EXPECT_EQ(0x10u, read(BoardSecure, SecErrState));
    EXPECT_EQ(1u, pulses());
    write(BoardSecure, CTRL, 0x3);
    EXPECT_EQ("zero", filtered(0x40010000, false, true)) << "CTRL bit 16 clear: the quiet response";

    write(BoardSecure, SecErrState, 0xFF);
    EXPECT_EQ("zero", filtered(0x50020000, true, true)) << "non-secure to the secure alias of APB slot 0";
    EXPECT_EQ(0x20u, read(BoardSecure, SecErrState));

    // APB slot 1 for non-secure software: selected, then unprivileged access.
    write(BoardSecure, APBSELCTRL0, 0x2);
    EXPECT_EQ("pass", filtered(0x40021000, true, true));
    EXPECT_EQ("zero", filtered(0x40021000, true, false));
    write(BoardNonSecure, APBNSAPCTRL0, 0x2);
    EXPECT_EQ("pass", filtered(0x40021000, true, false));
    EXPECT_EQ("zero", filtered(0x50021000, false, false)) << "the secure unprivileged setting is separate";
    write(BoardSecure, APBSAPCTRL0, 0x2);
    EXPECT_EQ("pass", filtered(0x50021000, false, false));

    // Slot 3 can never be selected.
    write(BoardSecure, APBSELCTRL0, 0xFFFFFFFF);
    EXPECT_EQ("zero", filtered(0x40023000, true, true));
    EXPECT_EQ("zero", filtered(0x40023000, false, true));
    EXPECT_EQ("pass", filtered(0x50023000, false, true));

    // The regions that AHBSELCTRL0 bits 17 and 16 open.
    EXPECT_EQ("zero", filtered(0x40200000, true, false));
    write(BoardSecure, AHBSELCTRL0, 0x20000);
    EXPECT_EQ("pass", filtered(0x40200000, true, false)) << "no privilege check";
    EXPECT_EQ("zero", filtered(0x41000000, true, true));
    write(BoardSecure, AHBSELCTRL0, 0x10000);
    EXPECT_EQ("pass", filtered(0x41100000, true, true));
    EXPECT_EQ("zero", filtered(0x41100000, true, false));
    write(BoardNonSecure, AHBNSAPCTRL0, 0x10000);
    EXPECT_EQ("pass", filtered(0x41100000, true, false));

    // Unmapped regions.
    clearLogs();
    write(BoardSecure, CTRL, 0x10003);
    EXPECT_EQ("abort", filtered(0x60000000, false, true));
    EXPECT_EQ(0u, pulses()) << "a secure access to an unmapped region only aborts";
    EXPECT_EQ("abort", filtered(0x70000000, true, true));
    EXPECT_EQ(1u, pulses());
    EXPECT_EQ("abort", filtered(0x60000000, true, true));
    EXPECT_EQ(0u, pulses()) << "the non-secure alias answers without a pulse";
    EXPECT_EQ("abort", filtered(0x100000000ull, true, true)) << "above 4 GiB: unmapped, secure alias";
    EXPECT_EQ(1u, pulses());
}

TEST_F(SecureCtrlTest, TheBoardFilterGatesFlashAndSramBlockByBlock)
{
    build(0);
    clearLogs();
    write(BoardSecure, FLASH_CTRL, 0x1);
    write(BoardSecure, FLASH_BLK_LUT, 0x1);
    // Block 0 (256 bytes) is non-secure, block 1 secure.
    EXPECT_EQ("pass", filtered(0x00000000, true, true));
    EXPECT_EQ("pass", filtered(0x10000100, false, false));
    EXPECT_EQ("zero", filtered(0x00000100, true, true)) << "a violation: quiet for a non-secure access";
    EXPECT_EQ(0x1u, read(BoardSecure, SecErrState));
    EXPECT_EQ(1u, pulses());
    EXPECT_EQ("abort", filtered(0x10000000, false, true)) << "secure to a non-secure block: denied, no violation";
    EXPECT_EQ(0u, pulses());

    write(BoardSecure, FLASH_CTRL, 0x21);
    EXPECT_EQ("ok", filtered(0x00000000, true, true, false)) << "the quiet response for a non-secure write";
    EXPECT_EQ("abort", filtered(0x10000100, false, true, false));
    EXPECT_EQ("pass", filtered(0x10000100, false, true)) << "reads pass the write block";
    EXPECT_EQ(0u, pulses());

    write(BoardSecure, SRAM_CTRL, 0x21);
    EXPECT_EQ("abort", filtered(0x30000000, false, true, false)) << "a refused secure write aborts";
    EXPECT_EQ("ok", filtered(0x20000000, true, true, false));
    write(BoardSecure, SRAM_CTRL, 0x11);
    EXPECT_EQ("abort", filtered(0x20000000, true, true)) << "SRAM bit 4: refused accesses abort";
    EXPECT_EQ(0x3u, read(BoardSecure, SecErrState) & 0x3);
}

TEST_F(SecureCtrlTest, OnTheSubsystemOnlyUnmappedRegionsAreRefused)
{
    build(2);
    clearLogs();
    EXPECT_EQ("pass", filtered(0x40000000, true, false));
    EXPECT_EQ("pass", filtered(0x40080000, true, false));
    EXPECT_EQ("pass", filtered(0x00001000, true, false)) << "flash is not gated on the subsystem";
    EXPECT_EQ("zero", filtered(0x40010000, true, true));
    EXPECT_EQ(1u, pulses());
    write(SubsystemSecure, SECRESPCFG, 1);
    EXPECT_EQ("abort", filtered(0x50087000, true, true));
    EXPECT_EQ(0u, pulses());
    EXPECT_EQ(0u, read(BoardSecure, SecErrState));

    kq::Params ungated;
    ungated["DISABLE_GATING"].setBool(true);
    build(0, ungated);
    EXPECT_EQ("pass", filtered(0x60000000, false, true));
    EXPECT_EQ("pass", filtered(0x40010000, true, false));
}

TEST(SecureCtrlAddressMap, TheEntryTriedFirstAndTheRegionsAboveTheMap)
{
    EXPECT_EQ(RegionKind::Mapped2, lookupAddressRegion(0, 0x22000000).kind) << "the entry tried first";
    EXPECT_EQ(RegionKind::Unmapped, lookupAddressRegion(0, 0x23000000).kind);
    EXPECT_TRUE(lookupAddressRegion(0, 0x51010000).nonSecureAlias);
    EXPECT_EQ(RegionKind::Mapped2, lookupAddressRegion(3, 0x8F000000).kind);
    EXPECT_EQ(RegionKind::Sram, lookupAddressRegion(1, 0x80000000).kind);
    EXPECT_FALSE(lookupAddressRegion(2, 0x1FFFFFFFFull).nonSecureAlias);
}

TEST_F(SecureCtrlTest, TheDebugViewListsTheRegistersOfEveryWindow)
{
    build(0);
    EXPECT_EQ((std::vector<std::string>{
                  "CTRL 0x0 32 rw \"Debug Authentication and Default Slave Control\"",
                  "CPUWAIT 0xc 32 rw \"Cpu Wait Control\"",
                  "SecErrState 0x8 32 rw \"Secure Error (SecureErrorIRQ) status\"",
                  "AHBSELCTRL0 0x20 32 rw \"AHBSELCTRL0\"",
                  "AHBSELCTRL1 0x24 32 rw \"AHBSELCTRL1\"",
                  "AHBSELCTRL2 0x28 32 rw \"AHBSELCTRL2\"",
                  "AHBSELCTRL3 0x2c 32 rw \"AHBSELCTRL3\"",
                  "APBSELCTRL0 0x30 32 rw \"APBSELCTRL0\"",
                  "APBSELCTRL1 0x34 32 rw \"APBSELCTRL1\"",
                  "APBSELCTRL2 0x38 32 rw \"APBSELCTRL2\"",
                  "APBSELCTRL3 0x3c 32 rw \"APBSELCTRL3\"",
                  "AHBSAPCTRL0 0x40 32 rw \"AHBSAPCTRL0\"",
                  "AHBSAPCTRL1 0x44 32 rw \"AHBSAPCTRL1\"",
                  "AHBSAPCTRL2 0x48 32 rw \"AHBSAPCTRL2\"",
                  "AHBSAPCTRL3 0x4c 32 rw \"AHBSAPCTRL3\"",
                  "APBSAPCTRL0 0x50 32 rw \"APBSAPCTRL0\"",
                  "APBSAPCTRL1 0x54 32 rw \"APBSAPCTRL1\"",
                  "APBSAPCTRL2 0x58 32 rw \"APBSAPCTRL2\"",
                  "APBSAPCTRL3 0x5c 32 rw \"APBSAPCTRL3\"",
                  "AHBNSAPCTRL0 0x10030 32 rw \"AHBNSAPCTRL0\"",
                  "APBNSAPCTRL0 0x10040 32 rw \"APBNSAPCTRL0\"",
                  "FLASH_CTRL 0x1000 32 rw \"Flash Gating Control register\"",
                  "FLASH_WMK_RBAR 0x1008 32 rw \"Flash Non-Secure region watermark Base\"",
                  "FLASH_WMK_RLAR 0x100c 32 rw \"Flash Non-Secure region watermark Limit\"",
                  "FLASH_BLK_MAX 0x1010 32 rw \"Flash Maximum value of block based index register\"",
                  "FLASH_BLK_CFG 0x1014 32 rw \"Flash Block size Configuration Register\"",
                  "FLASH_BLK_IDX 0x1018 32 rw \"Flash Block Index value for accessing block basesd look up table\"",
                  "FLASH_BLK_LUT 0x101c 32 rw \"Flash Block based gating Look Up Table\"",
                  "SRAM_CTRL 0x3000 32 rw \"SRAM Gating Control register\"",
                  "SRAM_WMK_RBAR 0x3008 32 rw \"SRAM Non-Secure region watermark Base\"",
                  "SRAM_WMK_RLAR 0x300c 32 rw \"SRAM Non-Secure region watermark Limit\"",
                  "SRAM_BLK_MAX 0x3010 32 rw \"SRAM Maximum value of block based index register\"",
                  "SRAM_BLK_CFG 0x3014 32 rw \"SRAM Block size Configuration Register\"",
                  "SRAM_BLK_IDX 0x3018 32 rw \"SRAM Block Index value for accessing block basesd look up table\"",
                  "SRAM_BLK_LUT 0x301c 32 rw \"SRAM Block based gating Look Up Table\"",
                  "SECRESPCFG 0x1000010 32 rw \"Security Violation Response Configuration Register\"",
                  "NSCCFG 0x1000014 32 rw \"Non Secure Callable Configuration for IDAU\"",
                  "SECMPCINTSTATUS 0x100001c 32 rw \"Secure MPC Interrupt Status\"",
                  "SECPPCINTSTAT 0x1000020 32 rw \"Secure PPC Interrupt Status\"",
                  "SECPPCINTCLR 0x1000024 32 rw \"Secure PPC Interrupt Clear\"",
                  "SECPPCINTEN 0x1000028 32 rw \"Secure PPC Interrupt Enable\"",
                  "SECMSCINTSTAT 0x1000030 32 rw \"Secure MSC Interrupt Status\"",
                  "SECMSCINTCLR 0x1000034 32 rw \"Secure MSC Interrupt Clear\"",
                  "SECMSCINTEN 0x1000038 32 rw \"Secure MSC Interrupt Enable\"",
                  "BRGINTSTAT 0x1000040 32 rw \"Bridge Buffer Error Interrupt Status\"",
                  "BRGINTCLR 0x1000044 32 rw \"Bridge Buffer Error Interrupt Clear\"",
                  "BRGINTEN 0x1000048 32 rw \"Bridge Buffer Error Interrupt Enable\"",
                  "AHBNSPPC0 0x1000050 32 rw \"Non-Secure Access AHB slave Peripheral Protection Control #0\"",
                  "AHBNSPPCEXP0 0x1000060 32 rw \"Expansion 0 Non-Secure Access AHB slave Peripheral Protection Control\"",
                  "AHBNSPPCEXP1 0x1000064 32 rw \"Expansion 1 Non-Secure Access AHB slave Peripheral Protection Control\"",
                  "AHBNSPPCEXP2 0x1000068 32 rw \"Expansion 2 Non-Secure Access AHB slave Peripheral Protection Control\"",
                  "AHBNSPPCEXP3 0x100006c 32 rw \"Expansion 3 Non-Secure Access AHB slave Peripheral Protection Control\"",
                  "APBNSPPC0 0x1000070 32 rw \"Non-Secure Access APB slave Peripheral Protection Control #0\"",
                  "APBNSPPC1 0x1000074 32 rw \"Non-Secure Access APB slave Peripheral Protection Control #1\"",
                  "APBNSPPCEXP0 0x1000080 32 rw \"Expansion 0 Non-Secure Access APB slave Peripheral Protection Control\"",
                  "APBNSPPCEXP1 0x1000084 32 rw \"Expansion 1 Non-Secure Access APB slave Peripheral Protection Control\"",
                  "APBNSPPCEXP2 0x1000088 32 rw \"Expansion 2 Non-Secure Access APB slave Peripheral Protection Control\"",
                  "APBNSPPCEXP3 0x100008c 32 rw \"Expansion 3 Non-Secure Access APB slave Peripheral Protection Control\"",
                  "AHBSPPPC0 0x1000090 32 rw \"Secure Unprivileged Access AHB slave Peripheral Protection Control #0\"",
                  "AHBSPPPCEXP0 0x10000a0 32 rw \"Expansion 0 Secure Unprivileged Access AHB slave Peripheral Protection Control\"",
                  "AHBSPPPCEXP1 0x10000a4 32 rw \"Expansion 1 Secure Unprivileged Access AHB slave Peripheral Protection Control\"",
                  "AHBSPPPCEXP2 0x10000a8 32 rw \"Expansion 2 Secure Unprivileged Access AHB slave Peripheral Protection Control\"",
                  "AHBSPPPCEXP3 0x10000ac 32 rw \"Expansion 3 Secure Unprivileged Access AHB slave Peripheral Protection Control\"",
                  "APBSPPPC0 0x10000b0 32 rw \"Secure Unprivileged Access APB slave Peripheral Protection Control #0\"",
                  "APBSPPPC1 0x10000b4 32 rw \"Secure Unprivileged Access APB slave Peripheral Protection Control #1\"",
                  "APBSPPPCEXP0 0x10000c0 32 rw \"Expansion 0 Secure Unprivileged Access APB slave Peripheral Protection Control\"",
                  "APBSPPPCEXP1 0x10000c4 32 rw \"Expansion 1 Secure Unprivileged Access APB slave Peripheral Protection Control\"",
                  "APBSPPPCEXP2 0x10000c8 32 rw \"Expansion 2 Secure Unprivileged Access APB slave Peripheral Protection Control\"",
                  "APBSPPPCEXP3 0x10000cc 32 rw \"Expansion 3 Secure Unprivileged Access APB slave Peripheral Protection Control\"",
                  "NSMSCEXP 0x10000d0 32 rw \"Expansion MSC Non-Secure Configuration\"",
                  "PID4 0x1000fd0 32 rw \"Peripheral ID 4\"",
                  "PID0 0x1000fe0 32 rw \"Peripheral ID 0\"",
                  "PID1 0x1000fe4 32 rw \"Peripheral ID 1\"",
                  "PID2 0x1000fe8 32 rw \"Peripheral ID 2\"",
                  "PID3 0x1000fec 32 rw \"Peripheral ID 3\"",
                  "CID0 0x1000ff0 32 rw \"Component ID 0\"",
                  "CID1 0x1000ff4 32 rw \"Component ID 1\"",
                  "CID2 0x1000ff8 32 rw \"Component ID 2\"",
                  "CID3 0x1000ffc 32 rw \"Component ID 3\"",
                  "AHBNSPPPC0 0x1001090 32 rw \"Non-Secure Unprivileged Access AHB slave Peripheral Protection Control #0\"",
                  "AHBNSPPPCEXP0 0x10010a0 32 rw \"Expansion 0 Non-Secure Unprivileged Access AHB slave Peripheral Protection Control\"",
                  "AHBNSPPPCEXP1 0x10010a4 32 rw \"Expansion 1 Non-Secure Unprivileged Access AHB slave Peripheral Protection Control\"",
                  "AHBNSPPPCEXP2 0x10010a8 32 rw \"Expansion 2 Non-Secure Unprivileged Access AHB slave Peripheral Protection Control\"",
                  "AHBNSPPPCEXP3 0x10010ac 32 rw \"Expansion 3 Non-Secure Unprivileged Access AHB slave Peripheral Protection Control\"",
                  "APBNSPPPC0 0x10010b0 32 rw \"Non-Secure Unprivileged Access APB slave Peripheral Protection Control #0\"",
                  "APBNSPPPC1 0x10010b4 32 rw \"Non-Secure Unprivileged Access APB slave Peripheral Protection Control #1\"",
                  "APBNSPPPCEXP0 0x10010c0 32 rw \"Expansion 0 Non-Secure Unprivileged Access APB slave Peripheral Protection Control\"",
                  "APBNSPPPCEXP1 0x10010c4 32 rw \"Expansion 1 Non-Secure Unprivileged Access APB slave Peripheral Protection Control\"",
                  "APBNSPPPCEXP2 0x10010c8 32 rw \"Expansion 2 Non-Secure Unprivileged Access APB slave Peripheral Protection Control\"",
                  "APBNSPPPCEXP3 0x10010cc 32 rw \"Expansion 3 Non-Secure Unprivileged Access APB slave Peripheral Protection Control\"",
                  "PIDR4 0x1001fd0 32 rw \"Peripheral ID 4\"",
                  "PIDR0 0x1001fe0 32 rw \"Peripheral ID 0\"",
                  "PIDR1 0x1001fe4 32 rw \"Peripheral ID 1\"",
                  "PIDR2 0x1001fe8 32 rw \"Peripheral ID 2\"",
                  "PIDR3 0x1001fec 32 rw \"Peripheral ID 3\"",
                  "CIDR0 0x1001ff0 32 rw \"Component ID 0\"",
                  "CIDR1 0x1001ff4 32 rw \"Component ID 1\"",
                  "CIDR2 0x1001ff8 32 rw \"Component ID 2\"",
                  "CIDR3 0x1001ffc 32 rw \"Component ID 3\"",
                  "ETFR - 0 ro \"Extended Target Features\"",
              }),
              platform_test::debugRegisterLines(*block));
}

// The registers of the four windows, the gating units' tables and the
// latched interrupts as a checkpoint saves them; restored into another block,
// they come back, and the IDAU of that block hears of the non-secure-callable
// regions it did not have.
TEST_F(SecureCtrlTest, TheCheckpointHoldsEveryWindowsRegistersTheTablesAndTheLatches)
{
    build(0);
    for (Window window : {BoardSecure, BoardNonSecure, SubsystemSecure, SubsystemNonSecure}) {
        for (uint32_t offset = 0; offset < 0x6000; offset += 4) {
            if (offset != FLASH_BLK_IDX && offset != SRAM_CTRL + 0x18)
                write(window, offset, 0xFFFFFFFF);
        }
    }
    write(BoardSecure, FLASH_BLK_IDX, 5);
    write(BoardSecure, FLASH_BLK_LUT, 0x00F0000F);
    write(SubsystemSecure, SECPPCINTEN, 0x3);
    ppcIn[1].setValue(Signal::Asserted);
    const std::vector<std::string> saved = {
        "ahbnsapctrl0 0x1830f",
        "ahbnsppcexp [4] 0=0xffff 1=0xffff 2=0xffff 3=0xffff",
        "ahbnspppcexp [4] 0=0xffff 1=0xffff 2=0xffff 3=0xffff",
        "ahbsapctrl0 0x1830f",
        "ahbselctrl0 0x3830f",
        "ahbspppcexp [4] 0=0xffff 1=0xffff 2=0xffff 3=0xffff",
        "apbnsapctrl0 0x1830f",
        "apbnsppc0 0x7",
        "apbnsppc1 0x1",
        "apbnsppcexp [4] 0=0xffff 1=0xffff 2=0xffff 3=0xffff",
        "apbnspppc0 0x7",
        "apbnspppc1 0x1",
        "apbnspppcexp [4] 0=0xffff 1=0xffff 2=0xffff 3=0xffff",
        "apbsapctrl0 0x811f0177",
        "apbselctrl0 0x811f0177",
        "apbsppc0 0x7",
        "apbsppc1 0x1",
        "apbspppcexp [4] 0=0xffff 1=0xffff 2=0xffff 3=0xffff",
        "brg_latches [32]",
        "brginten 0xffff0000",
        "component \"\"",
        "cpuwait 0x3",
        "ctrl 0xffffffff",
        "flash.base_address 0xffffe0",
        "flash.block_index 0x5",
        "flash.ctrl 0x33",
        "flash.limit_address 0xffffffff",
        "flash.lut [512] 0=0xffffffff 5=0xf0000f",
        "mpc_latches [32]",
        "msc_latches [32]",
        "nsccfg 0x3",
        "nsmscexp 0xffff0000",
        "ppc_latches [32] 1=0x1",
        "preconditions.AHBPPCEXP_DIS0 0x0",
        "preconditions.AHBPPCEXP_DIS1 0x0",
        "preconditions.AHBPPCEXP_DIS2 0x0",
        "preconditions.AHBPPCEXP_DIS3 0x0",
        "preconditions.APBPPCEXP_DIS0 0x0",
        "preconditions.APBPPCEXP_DIS1 0x0",
        "preconditions.APBPPCEXP_DIS2 0x0",
        "preconditions.APBPPCEXP_DIS3 0x0",
        "preconditions.DISABLE_GATING 0x0",
        "preconditions.FLASH_BLOCK_CFG 0x3",
        "preconditions.FLASH_WATERMARK_SUPPORTED 0x1",
        "preconditions.NSC_CFG_0 0x0",
        "preconditions.NSC_CFG_1 0x0",
        "preconditions.SRAM_BLOCK_CFG 0x3",
        "preconditions.SRAM_WATERMARK_SUPPORTED 0x1",
        "preconditions.platform_type 0x0",
        "sec_err_state 0x0",
        "secmscinten 0xffff0000",
        "secppcinten 0x3",
        "secrespcfg 0x1",
        "sram.base_address 0xffffe0",
        "sram.block_index 0x0",
        "sram.ctrl 0x33",
        "sram.limit_address 0xffffffff",
        "sram.lut [512] 0=0xffffffff",
        "version [3] 0=0xb 1=0x6 2=0x24",
    };
    EXPECT_EQ(saved, platform_test::checkpointLines(*block));

    kq::Params params;
    params["platform_type"].setInt(0);
    kq::ComponentFactory* factory = TKB2_SecureCtrl_GetFactory();
    std::unique_ptr<Component__TKB2_SecureCtrl> restored(static_cast<Component__TKB2_SecureCtrl*>(
        factory->instantiate("board:restored", nullptr, params)));
    factory->release();
    IdauProbe restoredIdau;
    restored->findPort("idau")->connectTo(restoredIdau.port);
    Lifecycle(*restored).start();
    platform_test::restoreCheckpoint(*block, *restored);
    EXPECT_EQ(saved, platform_test::checkpointLines(*restored));
    EXPECT_EQ((std::vector<std::vector<uint64_t>>{{0x10000000, 0x1FFFFFFF, 0x501, 0},
                                                  {0x30000000, 0x3FFFFFFF, 0x503, 0}}),
              restoredIdau.records);
}

// The block has one guest-error trace for its four windows: an access where
// no register is, in any window, fires it with the window's offset.
TEST_F(SecureCtrlTest, AnAccessWhereNoRegisterIsInAnyWindowIsTracedByTheBlocksOneSource)
{
    build(0);
    kq::ComponentTrace& trace = block->getDebugView()->getComponentTrace();
    int sources = 0;
    for (uint32_t i = 0; i < trace.GetNumOfTraceSources(); ++i)
        sources += std::string(trace.GetTraceSource(i)->GetName()) == "UnmappedRegisterAccess";
    EXPECT_EQ(1, sources);
    XTV::v1::TraceSource* source = trace.GetTraceSource("UnmappedRegisterAccess");
    ASSERT_NE(nullptr, source);
    pv::testing::FieldLog isRead(source, "READ"), offset(source, "OFFSET");

    const struct
    {
        Window window;
        uint64_t offset;
        bool isRead;
    } misses[] = {{BoardSecure, 0x800, true},      {BoardSecure, 0x2000, false}, {BoardNonSecure, 0x020, true},
                  {SubsystemSecure, 0x100, false}, {SubsystemNonSecure, 0x070, true}};
    for (const auto& miss : misses) {
        if (miss.isRead)
            read(miss.window, miss.offset);
        else
            write(miss.window, miss.offset, 1);
    }
    read(BoardSecure, FLASH_CTRL);
    EXPECT_EQ((std::vector<uint64_t>{1, 0, 1, 0, 1}), isRead.values);
    EXPECT_EQ((std::vector<uint64_t>{0x800, 0x2000, 0x020, 0x100, 0x070}), offset.values);
}

// Each word of each window after reset and after all ones were written to it:
// "offset reset written" where either is not 0.
TEST_F(SecureCtrlTest, EveryWordOfEveryWindowAfterResetAndAfterWritingOnes)
{
    build(0);
    const struct
    {
        Window window;
        std::vector<std::string> words;
    } cases[] = {
        {BoardSecure,
         {
             "0x000 0x0001000f 0xffffffff",
             "0x00c 0x00000002 0x00000003",
             "0x020 0x00000000 0x0003830f",
             "0x030 0x00000000 0x811f0177",
             "0x040 0x00000000 0x0001830f",
             "0x050 0x00000000 0x811f0177",
             "0xfd0 0x0000000a 0x0000000a",
             "0xfe0 0x00000051 0x00000051",
             "0xfe4 0x00000088 0x00000088",
             "0xfe8 0x0000000b 0x0000000b",
             "0xff0 0x0000000d 0x0000000d",
             "0xff4 0x000000f0 0x000000f0",
             "0xff8 0x00000005 0x00000005",
             "0xffc 0x000000b1 0x000000b1",
             "0x1000 0x00000004 0x00000037",
             "0x1008 0x00000000 0x00ffffe0",
             "0x100c 0x0000001e 0xffffffff",
             "0x1010 0x000001ff 0x000001ff",
             "0x1014 0x00000003 0x00000003",
             "0x101c 0x00000000 0xffffffff",
             "0x3000 0x00000004 0x00000037",
             "0x3008 0x00000000 0x00ffffe0",
             "0x300c 0x0000001e 0xffffffff",
             "0x3010 0x000001ff 0x000001ff",
             "0x3014 0x00000003 0x00000003",
             "0x301c 0x00000000 0xffffffff",
         }},
        {BoardNonSecure,
         {
             "0x030 0x00000000 0x0001830f",
             "0x040 0x00000000 0x0001830f",
         }},
        {SubsystemSecure,
         {
             "0x010 0x00000000 0x00000001",
             "0x014 0x00000000 0x00000003",
             "0x028 0x00000000 0x00f000f3",
             "0x038 0x00000000 0xffff0000",
             "0x048 0x00000000 0xffff0000",
             "0x060 0x00000000 0x0000ffff",
             "0x064 0x00000000 0x0000ffff",
             "0x068 0x00000000 0x0000ffff",
             "0x06c 0x00000000 0x0000ffff",
             "0x070 0x00000000 0x00000007",
             "0x074 0x00000000 0x00000001",
             "0x080 0x00000000 0x0000ffff",
             "0x084 0x00000000 0x0000ffff",
             "0x088 0x00000000 0x0000ffff",
             "0x08c 0x00000000 0x0000ffff",
             "0x0a0 0x00000000 0x0000ffff",
             "0x0a4 0x00000000 0x0000ffff",
             "0x0a8 0x00000000 0x0000ffff",
             "0x0ac 0x00000000 0x0000ffff",
             "0x0b0 0x00000000 0x00000007",
             "0x0b4 0x00000000 0x00000001",
             "0x0c0 0x00000000 0x0000ffff",
             "0x0c4 0x00000000 0x0000ffff",
             "0x0c8 0x00000000 0x0000ffff",
             "0x0cc 0x00000000 0x0000ffff",
             "0x0d0 0x00000000 0xffff0000",
             "0xfd0 0x0000000a 0x0000000a",
             "0xfe0 0x00000052 0x00000052",
             "0xfe4 0x00000088 0x00000088",
             "0xfe8 0x0000000b 0x0000000b",
             "0xff0 0x0000000d 0x0000000d",
             "0xff4 0x000000f0 0x000000f0",
             "0xff8 0x00000005 0x00000005",
             "0xffc 0x000000b1 0x000000b1",
         }},
        {SubsystemNonSecure,
         {
             "0x0a0 0x00000000 0x0000ffff",
             "0x0a4 0x00000000 0x0000ffff",
             "0x0a8 0x00000000 0x0000ffff",
             "0x0ac 0x00000000 0x0000ffff",
             "0x0b0 0x00000000 0x00000007",
             "0x0b4 0x00000000 0x00000001",
             "0x0c0 0x00000000 0x0000ffff",
             "0x0c4 0x00000000 0x0000ffff",
             "0x0c8 0x00000000 0x0000ffff",
             "0x0cc 0x00000000 0x0000ffff",
             "0xfd0 0x0000000a 0x0000000a",
             "0xfe0 0x00000053 0x00000053",
             "0xfe4 0x00000088 0x00000088",
             "0xfe8 0x0000000b 0x0000000b",
             "0xff0 0x0000000d 0x0000000d",
             "0xff4 0x000000f0 0x000000f0",
             "0xff8 0x00000005 0x00000005",
             "0xffc 0x000000b1 0x000000b1",
         }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.words, platform_test::windowSweep(
                               0x6000, [&](uint32_t offset) { return read(c.window, offset); },
                               [&](uint32_t offset, uint32_t value) { write(c.window, offset, value); }))
            << c.window;
    }
}

} // namespace
