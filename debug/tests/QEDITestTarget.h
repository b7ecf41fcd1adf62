// A small debug target for the QEDI server's tests: a few registers, 64 KiB
// of memory, breakpoints by number, a callback list, and a channel that keeps
// what it is asked to send; and a simulation that offers such targets to the
// remote-connection plug-in.
#pragma once

#include "Framework/Core/eslapi/ComponentRegistry.h"
#include "Framework/Core/eslapi/QEDISimulation.h"
#include "Framework/Core/testing/UnsupportedQEDI.h"
#include "debug/qedi/ipc/IPCReceiver.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace qedi_test {

using namespace eslapi;

class TestTarget : public kq_testing::UnsupportedQEDI
{
public:
    TestTarget() : memory(0x10000, 0)
    {
        for (uint32_t i = 0; i < 4; ++i)
            registers.push_back(0x1000 + i);
    }

    QEDIReturn_t QEDIGetTargetInfo(QEDITargetInfo_t* info) override
    {
        *info = QEDITargetInfo_t(7, "TestCore", "board.core", "1.0", "a test core", "Core", 0, true, 0, "Nimbrel:test",
                                 0, "the test system", false);
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIXfaceGetFeatures(QEDITargetFeatures_t* features) override
    {
        *features = QEDITargetFeatures_t("TestCore", "1.0", 8, false, false, 1, 2, 0, 1, 1, 0, 3,
                                         QEDI_TARGET_FEATURE_BPT_PROGRAM, 1, QEDITargetFeatures_t::NO_REGISTER, "", "",
                                         false);
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIRegGetGroups(uint32_t start, uint32_t desired, uint32_t* actual, QEDIRegGroup_t* groups) override
    {
        *actual = 0;
        if (start == 0 && desired > 0) {
            groups[0] = QEDIRegGroup_t(0, "core registers", uint32_t(registers.size()), "Core");
            *actual = 1;
        }
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIRegGetMap(uint32_t, uint32_t start, uint32_t desired, uint32_t* actual,
                               QEDIRegInfo_t* infos) override
    {
        *actual = 0;
        for (uint32_t i = start; i < registers.size() && *actual < desired; ++i) {
            std::string name = "R" + std::to_string(i);
            infos[(*actual)++] = QEDIRegInfo_t(name.c_str(), "general", i, 32, 0, QEDIRegDetails_t(), QEDI_REGTYPE_HEX,
                                               QEDIRegSymbols_t(), "", 0, 0, false, false, 0, QEDI_REG_READ_WRITE, i);
        }
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIRegRead(uint32_t count, QEDIReg_t* regs, uint32_t* read, int8_t) override
    {
        *read = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (regs[i].regNumber >= registers.size())
                return QEDI_STATUS_IllegalArgument;
            std::memset(regs[i].bytes, 0, sizeof regs[i].bytes);
            std::memcpy(regs[i].bytes, &registers[regs[i].regNumber], 4);
            ++*read;
        }
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIRegWrite(uint32_t count, QEDIReg_t* regs, uint32_t* written, int8_t) override
    {
        *written = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (regs[i].regNumber >= registers.size())
                return QEDI_STATUS_IllegalArgument;
            std::memcpy(&registers[regs[i].regNumber], regs[i].bytes, 4);
            ++*written;
        }
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIMemRead(QEDIAddrComplete_t address, uint32_t units, uint32_t size, uint8_t* data,
                             uint32_t* read, int8_t) override
    {
        uint64_t start = address.location.addr;
        uint64_t bytes = uint64_t(units) * size;
        if (start > memory.size() || bytes > memory.size() - start)
            return QEDI_STATUS_IllegalArgument;
        // An empty read comes with no buffer.
        if (bytes)
            std::memcpy(data, memory.data() + start, size_t(bytes));
        *read = units;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIMemWrite(QEDIAddrComplete_t address, uint32_t units, uint32_t size, const uint8_t* data,
                              uint32_t* written, int8_t) override
    {
        uint64_t start = address.location.addr;
        uint64_t bytes = uint64_t(units) * size;
        if (start > memory.size() || bytes > memory.size() - start)
            return QEDI_STATUS_IllegalArgument;
        if (bytes)
            std::memcpy(memory.data() + start, data, size_t(bytes));
        *written = units;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIBptSet(QEDIBptRequest_t* request, uint32_t* breakpoint) override
    {
        breakpoints.push_back(*request);
        *breakpoint = uint32_t(breakpoints.size());
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIExecContinue() override
    {
        ++continues;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIXfaceAddCallback(QEDICallbackObj* callback, const char* enable) override
    {
        if (!callback || !enable)
            return QEDI_STATUS_IllegalArgument;
        std::lock_guard<std::mutex> guard(lock);
        callbacks.push_back(callback);
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIXfaceRemoveCallback(QEDICallbackObj* callback) override
    {
        std::lock_guard<std::mutex> guard(lock);
        auto found = std::find(callbacks.begin(), callbacks.end(), callback);
        if (found == callbacks.end())
            return QEDI_STATUS_IllegalArgument;
        callbacks.erase(found);
        return QEDI_STATUS_OK;
    }
    uint64_t QEDIGetPC() override { return 0x80001234ull; }

    std::vector<uint32_t> registers;
    std::vector<uint8_t> memory;
    std::vector<QEDIBptRequest_t> breakpoints;
    std::vector<QEDICallbackObj*> callbacks;
    unsigned continues = 0;
    std::mutex lock;
};

// A channel that keeps every message sent on it; once disconnected, no
// call of it begins.
class RecordingChannel : public IChannel
{
public:
    uint32_t getVersion() override { return version; }
    void setVersion(uint32_t value) override { version = value; }
    IRequestServer* getServer() override { return nullptr; }
    bool send(MessageView message) override
    {
        std::lock_guard<std::mutex> guard(lock);
        sent.emplace_back(message.data, message.data + message.size);
        return true;
    }
    bool sendReply(MessageView message) override { return send(message); }
    bool isActive() override { return true; }
    void disconnect() override
    {
        std::lock_guard<std::mutex> guard(lock);
        disconnected = true;
    }
    bool beginCall() override
    {
        std::lock_guard<std::mutex> guard(lock);
        return !disconnected;
    }
    void endCall() override {}
    bool sentAny()
    {
        std::lock_guard<std::mutex> guard(lock);
        return !sent.empty();
    }

    std::mutex lock;
    std::vector<std::vector<uint8_t>> sent;
    uint32_t version = 0;
    bool disconnected = false;
};

// The registry a plug-in registers with: its one component "qediSimulation"
// is the simulation and its broker, and lists the targets given.
class TestSimulation : public kq::ComponentRegistry, public QEDISimulation, public QEDIBroker
{
public:
    explicit TestSimulation(std::vector<QEDI*> targets) : targets(std::move(targets)) {}

    // What a plug-in's RegisterSimulation is given.
    CAInterface* registry() { return static_cast<kq::ComponentRegistry*>(this); }

    CAInterface* ObtainInterface(if_name_t ifName, if_rev_t, if_rev_t*) override
    {
        if (std::strcmp(ifName, kq::ComponentRegistry::IFNAME()) == 0)
            return static_cast<kq::ComponentRegistry*>(this);
        if (std::strcmp(ifName, QEDISimulation::IFNAME()) == 0)
            return static_cast<QEDISimulation*>(this);
        if (std::strcmp(ifName, QEDIBroker::IFNAME()) == 0)
            return static_cast<QEDIBroker*>(this);
        return nullptr;
    }
    CAInterface* findComponent(const char* name) override
    {
        return std::strcmp(name, "qediSimulation") == 0 ? static_cast<QEDISimulation*>(this) : nullptr;
    }
    void registerComponent(const char*, CAInterface*) override {}
    void unregisterComponent(const char*) override {}

    void Release(bool) override {}
    void AddCallbackObject(QEDISimulationCallback*) override {}
    void RemoveCallbackObject(QEDISimulationCallback*) override {}
    QEDIReturn_t GetTargetInfos(uint32_t start, uint32_t desired, QEDITargetInfo_t* infos, uint32_t* actual) override
    {
        *actual = 0;
        for (size_t i = start; i < targets.size() && *actual < desired; ++i) {
            std::string name = "board.target" + std::to_string(i);
            infos[(*actual)++] = QEDITargetInfo_t(uint32_t(i), "TestCore", name.c_str(), "1.0", "", "Core", 0, true, 0,
                                                  "test", 0, "", false);
        }
        return QEDI_STATUS_OK;
    }
    QEDI* GetTarget(uint32_t id) override { return id < targets.size() ? targets[id] : nullptr; }

    void Release() override {}
    QEDIReturn_t GetSimulationFactories(uint32_t, uint32_t, QEDISimulationFactory**, uint32_t*) override
    {
        return QEDI_STATUS_CmdNotSupported;
    }
    QEDIReturn_t GetSimulationInfos(uint32_t, uint32_t, QEDISimulationDesc_t* infos, uint32_t* actual) override
    {
        infos[0].id = 0;
        *actual = 1;
        return QEDI_STATUS_OK;
    }
    QEDISimulation* SelectSimulation(uint32_t, QEDIErrorCallback* errors, QEDISimulationCallback*,
                                     const bool enable[3]) override
    {
        errorCallback = errors;
        enableFlags.assign(enable, enable + 3);
        return this;
    }

    QEDIErrorCallback* errorCallback = nullptr;
    std::vector<bool> enableFlags;

private:
    std::vector<QEDI*> targets;
};

} // namespace qedi_test
