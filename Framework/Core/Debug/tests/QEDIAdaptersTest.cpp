// The proxies, the reduced view, the plug-in parameter adapter and the
// register-description helper of hand-written components.
#include "Framework/Core/Components/ParameterFilter.h"
#include "Framework/Core/Debug/ParameterIFtoQEDI2Adapter.h"
#include "Framework/Core/eslapi/QEDIAllUnsupported.h"
#include "Framework/Core/Debug/QEDIInterface.h"
#include "Framework/Core/Debug/QEDIProxy.h"
#include "Framework/Core/Debug/SQEDI.h"
#include "Framework/Core/Debug/tests/QEDITestSupport.h"
#include "Framework/Core/eslapi/ParameterInterface.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace eslapi;
using namespace kq_testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A target with five parameters that records what was set.
class ParameterTarget : public QEDIAllUnsupported
{
public:
    ParameterTarget()
    {
        const char* names[] = {"a", "b", "c", "d", "e"};
        for (uint32_t i = 0; i < 5; ++i)
            infos.emplace_back(i + 1, names[i], QEDI_PARAM_INT, "", 0, 0, 1000, 0, "");
    }

    CAInterface* ObtainInterface(if_name_t name, if_rev_t, if_rev_t*) override
    {
        return std::strcmp(name, "eslapi.QEDI2") == 0 ? this : nullptr;
    }
    QEDIReturn_t QEDIGetParameters(uint32_t start, uint32_t desired, uint32_t* actual,
                                   QEDIParameterInfo_t* params) override
    {
        uint32_t count = 0;
        for (uint32_t i = start; i < infos.size() && count < desired; ++i)
            params[count++] = infos[i];
        *actual = count;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDISetParameters(uint32_t count, QEDIParameterValue_t* values, QEDIFactoryErrorMessage_t*) override
    {
        set.assign(values, values + count);
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIGetCacheInfo(uint32_t, QEDICacheInfo_t*) override { return QEDI_STATUS_OK; }

    std::vector<QEDIParameterInfo_t> infos;
    std::vector<QEDIParameterValue_t> set;
};

// A parent's filter for the target above.
class ParentFilter : public ParameterFilter
{
public:
    void hide(const char* name) { entries[name] = QEDIParameterInfo_t(0x40000002, name, 3, "", 0, 0, 0, 0, ""); }
    void narrow(const char* name, uint32_t id, int64_t minimum, int64_t maximum)
    {
        entries[name] = QEDIParameterInfo_t(id, "override", QEDI_PARAM_INT, "narrowed", 1, minimum, maximum, 9, "");
    }
};

TEST(QEDIProxies, PlainProxyForwardsEverythingButCacheInfo)
{
    ParameterTarget target;
    eslapi::QEDI2Proxy proxy(&target);
    EXPECT_EQ(static_cast<CAInterface*>(&target), proxy.ObtainInterface("eslapi.QEDI2", 0, nullptr));
    QEDICacheInfo_t info;
    EXPECT_EQ(QEDI_STATUS_OK, target.QEDIGetCacheInfo(0, &info));
    EXPECT_EQ(QEDI_STATUS_CmdNotSupported, proxy.QEDIGetCacheInfo(0, &info));
    QEDIParameterInfo_t infos[5];
    uint32_t count = 0;
    EXPECT_EQ(QEDI_STATUS_OK, proxy.QEDIGetParameters(0, 5, &count, infos));
    EXPECT_EQ(5u, count);
}

TEST(QEDIProxies, EmptyFilterLeavesTheListUnchanged)
{
    ParameterTarget target;
    ParentFilter filter;
    QEDIParameterProxy proxy(&target, &filter);
    QEDIParameterInfo_t infos[5];
    uint32_t count = 0;
    ASSERT_EQ(QEDI_STATUS_OK, proxy.QEDIGetParameters(0, 5, &count, infos));
    EXPECT_EQ(5u, count);
    EXPECT_STREQ("e", infos[4].name);
}

TEST(QEDIProxies, FilterHidesAndReplacesDescriptions)
{
    ParameterTarget target;
    ParentFilter filter;
    filter.hide("b");
    filter.narrow("d", 4, 0, 255);
    QEDIParameterProxy proxy(&target, &filter);
    QEDIParameterInfo_t infos[5];
    uint32_t count = 0;
    ASSERT_EQ(QEDI_STATUS_OK, proxy.QEDIGetParameters(0, 5, &count, infos));
    ASSERT_EQ(4u, count);
    EXPECT_STREQ("a", infos[0].name);
    EXPECT_STREQ("c", infos[1].name);
    EXPECT_STREQ("d", infos[2].name);
    EXPECT_EQ(4u, infos[2].id);
    EXPECT_EQ(255, infos[2].maxValue);
    EXPECT_STREQ("narrowed", infos[2].description);
    EXPECT_STREQ("e", infos[3].name);
}

TEST(QEDIProxies, IntegerWritesAreClampedInPlace)
{
    ParameterTarget target;
    ParentFilter filter;
    filter.narrow("d", 4, 0, 255);
    filter.narrow("e", 5, 10, 1);
    QEDIParameterProxy proxy(&target, &filter);
    QEDIParameterValue_t values[3] = {QEDIParameterValue_t(4, QEDI_PARAM_INT, 500, nullptr),
                                      QEDIParameterValue_t(5, QEDI_PARAM_INT, 500, nullptr),
                                      QEDIParameterValue_t(4, QEDI_PARAM_STRING, 500, "text")};
    QEDIFactoryErrorMessage_t error;
    ASSERT_EQ(QEDI_STATUS_OK, proxy.QEDISetParameters(3, values, &error));
    EXPECT_EQ(255, values[0].intValue);
    EXPECT_EQ(255, target.set[0].intValue);
    EXPECT_EQ(500, target.set[1].intValue);
    EXPECT_EQ(500, target.set[2].intValue);
}

TEST(QEDIReducedView, ForwardsDescriptionsAndStopsOnly)
{
    FakeEngine engine;
    kq::QEDIBase view("cpu", &engine);
    FakeComponent component(view);
    auto* reduced = static_cast<QEDI*>(view.ObtainInterface("eslapi.SQEDI2", 0, nullptr));
    ASSERT_NE(nullptr, reduced);
    EXPECT_EQ(static_cast<CAInterface*>(&view), reduced->ObtainInterface("eslapi.QEDI2", 0, nullptr));
    EXPECT_EQ(QEDI_STATUS_CmdNotSupported, reduced->QEDIExecContinue());
    EXPECT_EQ(QEDI_STATUS_OK, reduced->QEDIExecStop());
    EXPECT_THAT(engine.calls, ElementsAre("simExec.stop"));
    uint64_t count = 0;
    EXPECT_EQ(QEDI_STATUS_CmdNotSupported, reduced->QEDIGetCycleCount(&count, false));
    EXPECT_EQ(QEDI_STATUS_OK, reduced->QEDIGetInstructionCount(&count));
    EXPECT_EQ(42u, count);
    EXPECT_EQ(nullptr, reduced->QEDIGetDisassembler());
    QEDITargetFeatures_t features;
    EXPECT_EQ(QEDI_STATUS_OK, reduced->QEDIXfaceGetFeatures(&features));
    EXPECT_STREQ("QEDI", features.targetName);
}

TEST(QEDIAllUnsupportedView, AnswersNothing)
{
    QEDIAllUnsupported unsupported;
    QEDIAddrComplete_t address;
    address.location = QEDIAddr_t(3, 0x40);
    QEDIAddrComplete_t result = unsupported.VirtualToPhysical(address);
    EXPECT_EQ(0u, result.location.spaceId);
    EXPECT_EQ(0u, result.location.addr);
    EXPECT_EQ(nullptr, unsupported.ObtainInterface("eslapi.QEDI2", 0, nullptr));
    EXPECT_EQ(0u, unsupported.QEDIGetPC());
    EXPECT_EQ(QEDI_STATUS_CmdNotSupported, unsupported.QEDIExecStop());
}

class PluginParameters : public XTV::v0::ParameterInterface
{
public:
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    QEDIReturn_t GetParameters(uint32_t, uint32_t, uint32_t* actual, QEDIParameterInfo_t*) override
    {
        *actual = 3;
        return QEDI_STATUS_TargetBusy;
    }
    QEDIReturn_t GetParameterInfo(const char*, QEDIParameterInfo_t*) override { return QEDI_STATUS_OK; }
    QEDIReturn_t GetParameterValues(uint32_t, uint32_t*, QEDIParameterValue_t*) override { return QEDI_STATUS_OK; }
    QEDIReturn_t SetParameters(uint32_t, QEDIParameterValue_t*, QEDIFactoryErrorMessage_t*) override
    {
        return QEDI_STATUS_OK;
    }
};

TEST(QEDIParameterAdapter, PresentsPluginParametersAsQEDI)
{
    PluginParameters plugin;
    ParameterIFtoQEDI2Adapter adapter(&plugin);
    if_rev_t revision = 9;
    EXPECT_EQ(static_cast<CAInterface*>(&adapter), adapter.ObtainInterface("eslapi.QEDI2", 0, &revision));
    EXPECT_EQ(0u, revision);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, adapter.ObtainInterface("eslapi.QEDI2", 1, nullptr));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("You need a newer release of the model to work with this plugin.\n"));

    QEDIParameterInfo_t info;
    uint32_t count = 0;
    EXPECT_EQ(QEDI_STATUS_TargetBusy, adapter.QEDIGetParameters(0, 1, &count, &info));
    EXPECT_EQ(3u, count);
    EXPECT_EQ(QEDI_STATUS_CmdNotSupported, adapter.QEDIExecContinue());
}

// A hand-written component's view with registers behind an array.
class DeviceView : public qn::QEDIInterface
{
public:
    DeviceView() : qn::QEDIInterface("device", nullptr) {}

    AccessFuncResult readRegister(uint32_t key, void* buffer, int8_t) override
    {
        std::memcpy(buffer, &values[key], sizeof(uint32_t));
        return QEDI_STATUS_OK;
    }
    AccessFuncResult writeRegister(uint32_t key, void* buffer, int8_t) override
    {
        std::memcpy(&values[key], buffer, sizeof(uint32_t));
        return QEDI_STATUS_OK;
    }

    uint32_t values[8] = {};
};

QEDIReg_t chunk(uint32_t regNumber, uint32_t value = 0)
{
    QEDIReg_t reg;
    reg.regNumber = regNumber;
    std::memcpy(reg.bytes, &value, sizeof(value));
    return reg;
}

TEST(QEDIRegisterHelper, IndexesCountMembersToo)
{
    DeviceView view;
    view.setRegisterGroup("Default", {}, {});
    EXPECT_EQ(0u, view.addRegister("Status", 1, 32, "status", QEDI_REG_READ_WRITE, false, QEDI_REGTYPE_HEX, -1));
    view.addCompoundMember("Ready", 0, 1, "", false, QEDI_REGTYPE_BOOL);
    view.addCompoundMember("Error", 1, 1, "", false, QEDI_REGTYPE_BOOL);
    EXPECT_EQ(3u, view.addRegister("Port", 2, 16, "Telnet TCP Port Number", QEDI_REG_READ_WRITE, false,
                                   QEDI_REGTYPE_UINT, -1));
    EXPECT_EQ("Error", view.getRegisterName(2));
    EXPECT_EQ("", view.getRegisterName(4));

    view.values[1] = 0x2;
    view.values[2] = 8080;
    QEDIReg_t regs[3] = {chunk(1), chunk(2), chunk(3)};
    uint32_t count = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIRegRead(3, regs, &count, 0));
    EXPECT_EQ(0u, regs[0].bytes[0]);
    EXPECT_EQ(1u, regs[1].bytes[0]);
    EXPECT_EQ(8080u, regs[2].bytes[0] | (regs[2].bytes[1] << 8));

    QEDIReg_t write = chunk(3, 23);
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIRegWrite(1, &write, &count, 0));
    EXPECT_EQ(23u, view.values[2]);
}

TEST(QEDIRegisterHelper, ByIdAccessPassesTheComponentsResultOn)
{
    struct Refusing
    {
        static kq::QEDIBase::AccessFuncResult read(void*, uint32_t, void*, int8_t) { return QEDI_STATUS_TargetBusy; }
        static kq::QEDIBase::AccessFuncResult write(void*, uint32_t, void*, int8_t)
        {
            return QEDI_STATUS_PermissionDenied;
        }
    };
    DeviceView view;
    view.setRegisterGroup("Locked", {nullptr, &Refusing::read}, {nullptr, &Refusing::write});
    const uint32_t id = view.addRegister("R", 0, 32, "", QEDI_REG_READ_WRITE, false, QEDI_REGTYPE_HEX, -1);
    uint64_t words[2] = {};
    EXPECT_EQ(QEDI_STATUS_TargetBusy, view.RegisterRead(id, words, 0));
    EXPECT_EQ(QEDI_STATUS_PermissionDenied, view.RegisterWrite(id, words, 0));
    EXPECT_EQ(QEDI_STATUS_OK, view.RegisterRead(id + 1, words, 0)) << "no such register: nothing to call";
}

TEST(QEDIRegisterHelper, GroupWithEmptyWritePairKeepsTheCurrentOne)
{
    struct Other
    {
        static kq::QEDIBase::AccessFuncResult read(void*, uint32_t, void* buffer, int8_t)
        {
            static_cast<uint8_t*>(buffer)[0] = 0x77;
            return QEDI_STATUS_OK;
        }
    };
    DeviceView view;
    view.setRegisterGroup("Fixed", {nullptr, &Other::read}, {});
    view.addRegister("R", 0, 8, "", QEDI_REG_READ_WRITE, false, QEDI_REGTYPE_HEX, -1);
    QEDIReg_t reg = chunk(0);
    uint32_t count = 0;
    view.QEDIRegRead(1, &reg, &count, 0);
    EXPECT_EQ(0x77, reg.bytes[0]);
    reg = chunk(0, 5);
    view.QEDIRegWrite(1, &reg, &count, 0);
    EXPECT_EQ(5u, view.values[0]);

    QEDIRegGroup_t groups[2];
    view.QEDIRegGetGroups(0, 2, &count, groups);
    ASSERT_EQ(1u, count);
    EXPECT_STREQ("Fixed", groups[0].name);
}

TEST(QEDIRegisterHelper, SymbolListsSplitAtEveryComma)
{
    DeviceView view;
    view.setRegisterGroup("Modes", {}, {});
    view.addSymbolicRegister("Mode", 0, 2, "", "Off,On", QEDI_REG_READ_WRITE, false, -1);
    view.addSymbolicRegister("Empty", 1, 2, "", "", QEDI_REG_READ_WRITE, false, -1);
    view.addSymbolicRegister("Odd", 2, 2, "", "a,,b ,", QEDI_REG_READ_WRITE, false, -1);
    QEDIRegInfo_t infos[3];
    uint32_t count = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIRegGetMap(0, 0, 3, &count, infos));
    ASSERT_EQ(3u, count);
    ASSERT_EQ(2u, infos[0].symbols.numSymbols);
    EXPECT_STREQ("On", infos[0].symbols.symbolNames[1]);
    EXPECT_EQ(0u, infos[1].symbols.numSymbols);
    ASSERT_EQ(4u, infos[2].symbols.numSymbols);
    EXPECT_STREQ("", infos[2].symbols.symbolNames[1]);
    EXPECT_STREQ("b ", infos[2].symbols.symbolNames[2]);
}

TEST(QEDIRegisterHelper, StringRegistersGoThroughTheTextSlots)
{
    struct Text
    {
        static kq::QEDIBase::AccessFuncResult read(void* user, uint32_t, void* buffer, int8_t)
        {
            std::strcpy(static_cast<char*>(buffer), static_cast<std::string*>(user)->c_str());
            return QEDI_STATUS_OK;
        }
        static kq::QEDIBase::AccessFuncResult write(void* user, uint32_t, void* buffer, int8_t)
        {
            *static_cast<std::string*>(user) = static_cast<const char*>(buffer);
            return QEDI_STATUS_OK;
        }
    };
    std::string stored = "hello";
    DeviceView view;
    view.setRegisterGroup("Text", {&stored, &Text::read}, {&stored, &Text::write});
    view.addStringRegister("Banner", 0, 8, "", QEDI_REG_READ_WRITE, false);
    QEDIReg_t reg = chunk(0);
    uint32_t count = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIRegRead(1, &reg, &count, 0));
    EXPECT_STREQ("hello", reinterpret_cast<const char*>(reg.bytes));
    std::memcpy(reg.bytes, "bye\0", 4);
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIRegWrite(1, &reg, &count, 0));
    EXPECT_EQ("bye", stored);
}

} // namespace
