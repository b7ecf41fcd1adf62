#include "platform/power/tests/TestBench.h"
#include "platform/security/Ombra_AccessControlGate.h"
#include "platform/security/Ombra_PeripheralProtectionController.h"
#include "platform/security/SecurityModifier.h"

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

// The end of a filtered path: answers reads with 0xAB bytes and records the
// attributes of what arrives.
struct Target
{
    Target()
    {
        port.doReadAccess.bind<&Target::read>(this);
        port.doWriteAccess.bind<&Target::write>(this);
    }
    Tx_Result read(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        if (!request->access->data)
            return Tx_Result::OK;
        arrived.push_back(*request->attributes);
        std::memset(request->access->data, 0xAB, request->access->totalBytes());
        return Tx_Result::OK;
    }
    Tx_Result write(pv::DownstreamRequest<pv::AccessWrite>* request)
    {
        arrived.push_back(*request->attributes);
        return Tx_Result::OK;
    }

    pv::Bus port;
    std::vector<pv::TransactionAttributes> arrived;
};

// The master side of a path: it counts the bus-map changes announced to it.
struct Source
{
    Source() { port.busMapChanged.bind<&Source::changed>(this); }
    void changed(uint64_t, uint64_t) { ++changes; }

    // The result of a read, with its first data byte.
    std::pair<Tx_Result::Status, uint8_t> read(const pv::TransactionAttributes& attributes)
    {
        pv::testing::IssuedAccess<pv::AccessRead> access(0x10, attributes);
        Tx_Result result = access.through(port);
        return {result.getStatus(), access.data[0]};
    }

    pv::Bus port;
    int changes = 0;
};

template <class Component>
std::unique_ptr<Component> make(kq::ComponentFactory* factory, const kq::Params& params = kq::Params())
{
    std::unique_ptr<Component> component(
        static_cast<Component*>(factory->instantiate("board:component", nullptr, params)));
    factory->release();
    return component;
}

const std::pair<Tx_Result::Status, uint8_t> passed{Tx_Result::OK, 0xAB};
const std::pair<Tx_Result::Status, uint8_t> zeroed{Tx_Result::OK, 0x00};
const std::pair<Tx_Result::Status, uint8_t> aborted{Tx_Result::ABORT, 0xEE};

class PeripheralProtectionTest : public testing::Test
{
protected:
    void build(const kq::Params& params = kq::Params())
    {
        ppc = make<Component__Ombra_PeripheralProtectionController>(
            Ombra_PeripheralProtectionController_GetFactory(), params);
        for (int slot = 0; slot < 16; ++slot) {
            sources[slot].port.connectTo(*ppc->findPort("pvbus_s", slot));
            ppc->findPort("pvbus_m", slot)->connectTo(targets[slot].port);
        }
        nonSecure.connectTo(*ppc->findPort("cfg_nonsec"));
        unprivileged.connectTo(*ppc->findPort("cfg_ap"));
        response.connectTo(*ppc->findPort("cfg_sec_resp"));
        invalidate.connectTo(*ppc->findPort("idau_invalidate_region"));
        ppc->findPort("ppc_irq")->connectTo(irq.port);
        lifecycle.reset(new Lifecycle(*ppc));
        lifecycle->start();
    }
    int changesOf(int slot)
    {
        int changes = sources[slot].changes;
        sources[slot].changes = 0;
        return changes;
    }

    std::unique_ptr<Component__Ombra_PeripheralProtectionController> ppc;
    Source sources[16];
    Target targets[16];
    ValueState_89 nonSecure, unprivileged, response;
    Value_64_89 invalidate;
    SignalLog irq;
    std::unique_ptr<Lifecycle> lifecycle;
};

TEST_F(PeripheralProtectionTest, SecurityAndPrivilegeOfEveryAccessAgainstTheSlotsConfiguration)
{
    build();
    // Slot 3: secure, privileged only; slot 4: non-secure, unprivileged allowed;
    // slot 5: secure, unprivileged allowed; slot 6: non-secure, privileged only.
    nonSecure.setValue(0x50);
    unprivileged.setValue(0x30);
    const uint64_t mark = 2;
    for (int slot = 3; slot <= 6; ++slot) {
        const bool slotNonSecure = (0x50 >> slot) & 1;
        const bool slotUnprivileged = (0x30 >> slot) & 1;
        for (bool ns : {false, true}) {
            for (bool privileged : {false, true}) {
                for (uint64_t user : {uint64_t(0), mark}) {
                    irq.values.clear();
                    const bool passes =
                        ns == slotNonSecure && (privileged || slotUnprivileged) && !(ns && user == mark);
                    EXPECT_EQ(passes ? passed : zeroed,
                              sources[slot].read(attributesOf(ns, privileged, false, 0, user)))
                        << "slot " << slot << " ns " << ns << " privileged " << privileged << " mark " << user;
                    EXPECT_EQ(passes ? std::vector<Signal::State>() : std::vector<Signal::State>{Signal::Asserted},
                              irq.values);
                }
            }
        }
    }
}

TEST_F(PeripheralProtectionTest, AfterInitEverySlotIsSecureAndPrivilegedOnly)
{
    build();
    EXPECT_EQ(passed, sources[0].read(attributesOf(false, true)));
    EXPECT_EQ(zeroed, sources[0].read(attributesOf(false, false)));
    EXPECT_EQ(zeroed, sources[0].read(attributesOf(true, true)));
    EXPECT_EQ((std::vector<Signal::State>{Signal::Asserted, Signal::Asserted}), irq.values)
        << "asserted once per refusal, never released";

    response.setValue(3);
    EXPECT_EQ(aborted, sources[0].read(attributesOf(true, true)));
    response.setValue(2);
    EXPECT_EQ(zeroed, sources[0].read(attributesOf(true, true)));
    EXPECT_EQ(2u, response.getValue());

    // The configuration survives a reset.
    response.setValue(1);
    nonSecure.setValue(1);
    lifecycle->port.reset(0);
    EXPECT_EQ(1u, nonSecure.getValue());
    EXPECT_EQ(passed, sources[0].read(attributesOf(true, true)));
    EXPECT_EQ(aborted, sources[0].read(attributesOf(false, true)));
}

TEST_F(PeripheralProtectionTest, DisabledMaskedAndUngatedSlots)
{
    kq::Params params;
    params["PORTx_ENABLE"].assign("0xFFFC");
    params["NONSEC_MASK"].assign("0x0002");
    build(params);
    response.setValue(1);
    for (const pv::TransactionAttributes& attributes : {attributesOf(false, true), attributesOf(true, false)}) {
        EXPECT_EQ(zeroed, sources[0].read(attributes)) << "a disabled slot reads zero, whatever the response";
        EXPECT_EQ(passed, sources[1].read(attributes)) << "a masked slot passes even when disabled";
    }
    EXPECT_TRUE(irq.values.empty());
    EXPECT_EQ(passed, sources[0].read(attributesOf(true, false, true))) << "debug accesses reach a disabled slot";

    kq::Params ungated;
    ungated["DISABLE_GATING"].assign("true");
    ungated["PORTx_ENABLE"].assign("0");
    build(ungated);
    EXPECT_EQ(passed, sources[7].read(attributesOf(true, false)));
    EXPECT_TRUE(irq.values.empty());
}

TEST_F(PeripheralProtectionTest, OnlyChangedSlotsLoseTheirGrants)
{
    build();
    for (int slot = 0; slot < 16; ++slot)
        changesOf(slot);
    nonSecure.setValue(0x0005);
    for (int slot = 0; slot < 16; ++slot)
        EXPECT_EQ(slot == 0 || slot == 2 ? 1 : 0, changesOf(slot)) << slot;
    nonSecure.setValue(0x0005);
    nonSecure.setValue(0x10005);
    unprivileged.setValue(0x10000);
    response.setValue(1);
    for (int slot = 0; slot < 16; ++slot)
        EXPECT_EQ(0, changesOf(slot)) << slot;
    EXPECT_EQ(0x10005u, nonSecure.getValue());
    invalidate.setValue(0x1234);
    for (int slot = 0; slot < 16; ++slot)
        EXPECT_EQ(1, changesOf(slot)) << slot;
}

TEST_F(PeripheralProtectionTest, ADebuggerParameterWriteDecidesTheNextAccess)
{
    build();
    int64_t disabled = 0xFFFE;
    EXPECT_EQ(0u, ppc->parameter_write_func(0x1000001E, &disabled));
    EXPECT_EQ(zeroed, sources[0].read(attributesOf(false, true)));
    EXPECT_EQ(0, changesOf(0)) << "no grant is withdrawn";
}

class AccessControlGateTest : public testing::Test
{
protected:
    void build(bool enabled)
    {
        kq::Params params;
        params["enabled"].setBool(enabled);
        gate = make<Component__Ombra_AccessControlGate>(Ombra_AccessControlGate_GetFactory(), params);
        source.port.connectTo(*gate->findPort("pvbus_s"));
        gate->findPort("pvbus_m")->connectTo(target.port);
        master.connectTo(*gate->findPort("master_ppuhwstat"));
        slave.connectTo(*gate->findPort("slave_ppuhwstat"));
        extGate.connectTo(*gate->findPort("ext_gate"));
        gate->findPort("wake_request")->connectTo(wake.port);
        lifecycle.reset(new Lifecycle(*gate));
        lifecycle->start();
        wake.values.clear();
        source.changes = 0;
    }

    std::unique_ptr<Component__Ombra_AccessControlGate> gate;
    Source source;
    Target target;
    kq::ValuePort master, slave;
    Signal_89 extGate;
    SignalLog wake;
    std::unique_ptr<Lifecycle> lifecycle;
};

TEST_F(AccessControlGateTest, PassesOnlyWhileBothDomainsAreOn)
{
    build(true);
    for (bool ns : {false, true})
        for (bool privileged : {false, true})
            EXPECT_EQ(passed, source.read(attributesOf(ns, privileged))) << "ON after reset";

    slave.setValueConnector(0x01);
    EXPECT_EQ(1, source.changes);
    EXPECT_TRUE(wake.values.empty()) << "a domain going off raises nothing";
    for (bool ns : {false, true})
        for (bool privileged : {false, true})
            EXPECT_EQ(aborted, source.read(attributesOf(ns, privileged)));
    EXPECT_EQ(std::vector<Signal::State>(4, Signal::Asserted), wake.values) << "each refused access asks again";
    EXPECT_EQ(passed, source.read(attributesOf(true, false, true))) << "debug passes without a wake request";
    EXPECT_EQ(4u, wake.values.size());

    slave.setValueConnector(0x140);
    EXPECT_EQ(Signal::Deasserted, wake.values.back()) << "the low byte 0x40 is ON";
    EXPECT_EQ(2, source.changes);
    slave.setValueConnector(0x140);
    EXPECT_EQ(2, source.changes) << "an unchanged state changes nothing";
    master.setValueConnector(0x41);
    EXPECT_EQ(aborted, source.read(attributesOf(false, true)));
}

TEST_F(AccessControlGateTest, APowerUpDuringTheWakeRequestStillRefusesThatAccess)
{
    build(true);
    slave.setValueConnector(0);
    struct PowerUp
    {
        kq::ValuePort* state;
        void wake(Signal::State request)
        {
            if (request == Signal::Asserted)
                state->setValueConnector(0x40);
        }
    } unit{&slave};
    Signal_89 wakeInput;
    wakeInput.setValue.bind<&PowerUp::wake>(&unit);
    gate->findPort("wake_request")->connectTo(wakeInput);
    wake.values.clear();
    EXPECT_EQ(aborted, source.read(attributesOf(false, true)));
    EXPECT_EQ((std::vector<Signal::State>{Signal::Asserted, Signal::Deasserted}), wake.values);
    EXPECT_EQ(passed, source.read(attributesOf(false, true)));
}

TEST_F(AccessControlGateTest, TheExternalGateClosesThePathWithoutWaking)
{
    build(true);
    extGate.setValue(Signal::Asserted);
    EXPECT_EQ(1, source.changes);
    EXPECT_EQ(aborted, source.read(attributesOf(false, true)));
    EXPECT_EQ(passed, source.read(attributesOf(false, true, true)));
    EXPECT_TRUE(wake.values.empty());
    extGate.setValue(Signal::Deasserted);
    EXPECT_EQ(2, source.changes);
    EXPECT_EQ(passed, source.read(attributesOf(false, true)));
}

TEST_F(AccessControlGateTest, DisabledItIsTransparentButResetStillReleasesTheWakeRequest)
{
    build(false);
    slave.setValueConnector(0);
    extGate.setValue(Signal::Asserted);
    EXPECT_EQ(passed, source.read(attributesOf(true, false)));
    EXPECT_EQ(0, source.changes);
    EXPECT_TRUE(wake.values.empty());
    lifecycle->port.reset(0);
    EXPECT_EQ(std::vector<Signal::State>{Signal::Deasserted}, wake.values);
}

class SecurityModifierTest : public testing::Test
{
protected:
    void build(const char* nsToS, const char* sToNs)
    {
        kq::Params params;
        params["behaviour_ns_to_s"].assign(nsToS);
        params["behaviour_s_to_ns"].assign(sToNs);
        modifier = make<Component__SecurityModifier>(SecurityModifier_GetFactory(), params);
        source.port.connectTo(*modifier->findPort("pvbus_s"));
        modifier->findPort("pvbus_m")->connectTo(target.port);
        masterSecurity.connectTo(*modifier->findPort("convertToSecure"));
        modifier->findPort("irq")->connectTo(irq.port);
        lifecycle.reset(new Lifecycle(*modifier));
        lifecycle->start();
        source.changes = 0;
    }

    // The non-secure bit the access leaves with, or -1 when it was blocked.
    // The privilege passes unchanged.
    int leavesNonSecure(bool incomingNonSecure, bool mark, bool debug = false, bool privileged = true)
    {
        target.arrived.clear();
        std::pair<Tx_Result::Status, uint8_t> result =
            source.read(attributesOf(incomingNonSecure, privileged, debug, 0, mark ? 2 : 0));
        if (result.first != Tx_Result::OK)
            return -1;
        EXPECT_EQ(privileged, target.arrived.at(0).isPrivileged());
        return target.arrived.at(0).isNonSecure() ? 1 : 0;
    }

    std::unique_ptr<Component__SecurityModifier> modifier;
    Source source;
    Target target;
    Signal_89 masterSecurity;
    SignalLog irq;
    std::unique_ptr<Lifecycle> lifecycle;
};

TEST_F(SecurityModifierTest, TheParameterOfTheCrossingDecides)
{
    struct Case
    {
        const char* nsToS;
        const char* sToNs;
        bool masterSecure;
        bool targetSecure;
        int leaves;
    } cases[] = {
        {"0", "0", false, false, 1}, {"0", "0", true, true, 0},   {"0", "1", false, true, -1},
        {"2", "1", false, true, 0},  {"1", "1", false, true, 1},  {"5", "1", false, true, 1},
        {"1", "0", true, false, -1}, {"1", "2", true, false, 1},  {"1", "-1", true, false, 0},
        {"1", "0x100000000", true, false, -1},
    };
    for (const Case& c : cases) {
        build(c.nsToS, c.sToNs);
        if (c.masterSecure)
            masterSecurity.setValue(Signal::Asserted);
        for (bool incoming : {false, true}) {
            for (bool privileged : {false, true}) {
                irq.values.clear();
                EXPECT_EQ(c.leaves, leavesNonSecure(incoming, c.targetSecure, false, privileged))
                    << c.nsToS << " " << c.sToNs << " " << c.masterSecure << c.targetSecure << incoming
                    << privileged;
                EXPECT_EQ(c.leaves < 0 ? 1u : 0u, irq.values.size());
            }
        }
    }
}

TEST_F(SecurityModifierTest, MasterSecurityChangesWithdrawGrantsOnlyWhenTheyChange)
{
    build("0", "0");
    masterSecurity.setValue(Signal::Asserted);
    masterSecurity.setValue(Signal::Asserted);
    EXPECT_EQ(1, source.changes);
    masterSecurity.setValue(Signal::Deasserted);
    EXPECT_EQ(2, source.changes);
    EXPECT_EQ(-1, leavesNonSecure(false, true, true)) << "a debug access is blocked too";
    EXPECT_EQ(std::vector<Signal::State>{Signal::Asserted}, irq.values);

    int64_t transmit = 1;
    modifier->parameter_write_func(0x10000020, &transmit);
    EXPECT_EQ(1, leavesNonSecure(false, true)) << "the written parameter decides the next access";
    EXPECT_EQ(2, source.changes);

    masterSecurity.setValue(Signal::Asserted);
    lifecycle->port.reset(0);
    EXPECT_EQ(0, leavesNonSecure(true, true)) << "reset keeps the master security";
}

} // namespace
