// A small platform for the program tests: a top component with a fake core
// and a memory. The core runs a scheduler thread that executes one "instruction"
// per cycle, stepping its PC through program memory; it stops the
// simulation at a breakpoint, at the end of a cycle step and at a chosen
// instruction count. Both components have debug views, parameters and
// checkpoints, and the core prints its state when the simulation ends.
#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/GlobalComponents.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Components/QEDIProtocol.h"
#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Services/BaseCheckpoint.h"
#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"
#include "Framework/Core/eslapi/StreamInterface.h"
#include "Framework/Runtime/SimulationEngine.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace rt_test {

using namespace eslapi;
using kq::QEDIBase;

namespace {

// FNV-1a over a byte range: a short fingerprint of a memory's content.
uint32_t fingerprint(const std::vector<uint8_t>& bytes)
{
    uint32_t hash = 2166136261u;
    for (uint8_t byte : bytes)
        hash = (hash ^ byte) * 16777619u;
    return hash;
}

uint64_t parameter(const kq::Params& params, const char* name, uint64_t fallback)
{
    uint64_t value = fallback;
    params[name].getUInt64(value);
    return value;
}

// Byte storage behind one memory block of a debug view.
struct Storage
{
    std::vector<uint8_t> bytes;

    static QEDIBase::AccessFuncResult read(void* user, uint32_t, uint32_t, uint64_t offset, uint32_t maus,
                                           uint64_t* values, int8_t, QEDIBase::MemAccessInfo*)
    {
        Storage& storage = *static_cast<Storage*>(user);
        for (uint32_t i = 0; i < maus; ++i)
            values[i] = storage.bytes[offset + i];
        return QEDI_STATUS_OK;
    }
    static QEDIBase::AccessFuncResult write(void* user, uint32_t, uint32_t, uint64_t offset, uint32_t maus,
                                            uint64_t* values, int8_t, QEDIBase::MemAccessInfo*)
    {
        Storage& storage = *static_cast<Storage*>(user);
        for (uint32_t i = 0; i < maus; ++i)
            storage.bytes[offset + i] = uint8_t(values[i]);
        return QEDI_STATUS_OK;
    }

    void describe(QEDIBase& view, uint32_t id, const char* name, bool program)
    {
        view.AddMemorySpace(name, name, id, 8, bytes.size() - 1, program, 1, 0, 0, 0);
        QEDIBase::MemoryBlock* block = view.AddMemoryBlock(id, name, "", 0xFFFF, 0, bytes.size(), 0,
                                                           QEDI_MEM_ReadWrite, nullptr, nullptr, 1, 0);
        block->readMAUs = {this, &Storage::read};
        block->writeMAUs = {this, &Storage::write};
    }
};

// Saves and restores a fixed set of words and byte ranges; a restore that
// finds a range of another size fails before it changes anything. A save
// may take a while of wall-clock time, as one of much state would, and
// says when it starts to.
class StateCheckpoint : public cp::BaseCheckpoint
{
public:
    StateCheckpoint(CAInterface* owner, std::vector<std::pair<const char*, uint64_t*>> words,
                    std::vector<std::vector<uint8_t>*> ranges, uint64_t saveDelay = 0)
        : cp::BaseCheckpoint(owner), words(std::move(words)), ranges(std::move(ranges)), saveDelay(saveDelay)
    {
    }

    void checkpoint() override
    {
        if (mode() == 0 && saveDelay) {
            std::printf("%s: saving\n", component_name().c_str());
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(saveDelay));
        }
        cp::SerializationInterface* root = open_stream("root");
        std::vector<uint64_t> values;
        for (auto& word : words) {
            uint64_t value = *word.second;
            root->field(word.first, value);
            values.push_back(value);
        }
        int32_t stream = backend()->open("memory", root->is_saving() ? 1 : 0);
        if (stream < 0)
            throw kq::JSONValue::SerializationException("memory stream not opened");
        std::vector<std::vector<uint8_t>> contents;
        for (std::vector<uint8_t>* range : ranges) {
            std::vector<uint8_t> content(range->size());
            bool moved = root->is_saving()
                             ? backend()->writeAll(stream, reinterpret_cast<const char*>(range->data()),
                                                   uint32_t(range->size()))
                             : backend()->readAll(stream, reinterpret_cast<char*>(content.data()),
                                                  uint32_t(content.size()));
            if (!moved) {
                backend()->close(stream);
                throw kq::JSONValue::SerializationException("memory stream short");
            }
            contents.push_back(content);
        }
        char extra = 0;
        bool trailing = !root->is_saving() && backend()->read(stream, &extra, 1) != 0;
        backend()->close(stream);
        if (trailing)
            throw kq::JSONValue::SerializationException("memory stream too long");
        if (root->is_saving())
            return;
        for (size_t i = 0; i < words.size(); ++i)
            *words[i].second = values[i];
        for (size_t i = 0; i < ranges.size(); ++i)
            *ranges[i] = contents[i];
    }

private:
    std::vector<std::pair<const char*, uint64_t*>> words;
    std::vector<std::vector<uint8_t>*> ranges;
    uint64_t saveDelay;
};

// The debug view of a component, registered with the component and
// connected to the engine.
QEDIBase* makeView(kq::Component& component, scx::SimulationContext* context)
{
    return new QEDIBase(component.getHierarchicalName().c_str(),
                        scx::engineComponent(context->getSimulationEngine()));
}

} // namespace

class RtCore : public kq::Component
{
public:
    RtCore(const std::string& name, scx::SimulationContext* context, const kq::Params& params)
        : kq::Component(name, context), view(makeView(*this, context)),
          quantum(parameter(params, "quantum", 1000)), haltAt(parameter(params, "halt_at", 0)),
          reportStart(params["report_start"].operator bool()), endDelay(parameter(params, "end_delay_ms", 0)),
          checkpoint(view.get(), {{"pc", &pc}, {"instructions", &instructions}, {"cycles", &cycles}},
                     {&program.bytes, &data.bytes}, parameter(params, "save_delay_ms", 0))
    {
        program.bytes.assign(4096, 0);
        data.bytes.assign(1024, 0);
        scheduler = kq::getSchedulerInterface(context, "RtCore", getHierarchicalName().c_str());
        controlPort.reset.bind<&RtCore::reset>(this);
        controlPort.terminate.bind<&RtCore::terminate>(this);
        controlPort.populateQEDIMap.bind<&kq::Component::populateQEDIMap>(this);

        kq::TargetFeatures& features = view->getTargetFeatures();
        features.nPCRegNum = 0;
        features.handledBreakpoints = QEDI_TARGET_FEATURE_BPT_PROGRAM;
        view->AddRegister("PC", "Core", 0, 32, QEDI_REGTYPE_PC, "program counter", 0, {this, &RtCore::readPC},
                          {this, &RtCore::writePC}, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0, {}, {}, {}, {}, -1, 0, 0,
                          0, 0, 0);
        view->AddRegister("CPSR", "Core", 1, 32, QEDI_REGTYPE_HEX, "status", 0, {}, {}, &cpsr, 0, 0, nullptr, 0,
                          nullptr, 0, 0, {}, {}, {}, {}, -1, 0, 0, 0, 0, 0);
        view->AddRegister("N", 1, 1, QEDI_REGTYPE_BOOL, "negative", 31, 0, nullptr, 0, nullptr);
        view->AddRegister("Z", 1, 1, QEDI_REGTYPE_BOOL, "zero", 30, 0, nullptr, 0, nullptr);
        program.describe(*view, 0, "program", true);
        data.describe(*view, 1, "data", false);
        view->getInterfaceRegistry().RegisterInterface(cp::CheckpointInterface::IFNAME(), 0, &checkpoint);

        qediPort.GetInstructionCount.bind<&RtCore::getInstructionCount>(this);
        qediPort.GetCycleCount.bind<&RtCore::getCycleCount>(this);
        qediPort.LoadApplicationFile.bind<&RtCore::loadApplicationFile>(this);
        view->getQEDIProtocolPort().connectTo(qediPort);
        userPort.QEDIExecSingleStep.bind<&RtCore::singleStep>(this);
        view->getUserImplementationPort().connectTo(userPort);
        addQEDIInterface("", view.get());
        if (scheduler)
            thread = scheduler->createThread("core", &runnable);
        if (params["build_until_stopped"].operator bool())
            buildUntilStopped(context);
    }

    ~RtCore() override { delete thread; }

private:
    // The platform is still being built when the run is asked to end.
    static void buildUntilStopped(scx::SimulationContext* context)
    {
        std::printf("RtCore: building\n");
        std::fflush(stdout);
        const scx::SimulationEngine* engine = context->getSimulationEngine();
        while (!engine->isShutdownRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    class Runnable : public kq::v1_scheduler::SchedulerRunnable
    {
    public:
        explicit Runnable(RtCore& core) : core(core) {}
        const char* getName() const override { return "RtCore"; }
        void threadProc() override { core.run(); }
        void breakQuantum(uint64_t) override {}
        bool stopRequest() override { return false; }
        void clearStopRequest() override {}
        bool setThreadProperty(uint32_t, uint64_t) override { return false; }
        bool getThreadProperty(uint32_t, uint64_t&) override { return false; }

    private:
        RtCore& core;
    };

    void run()
    {
        if (reportStart) {
            std::printf("cpu: running\n");
            std::fflush(stdout);
        }
        for (;;) {
            for (uint64_t i = 0; i < quantum; ++i) {
                if (stepping && stepBudget == 0)
                    return park("cycle step done");
                uint32_t address = uint32_t(pc);
                for (const QEDIBase::Breakpoint& breakpoint : view->getProgramBreakpoints()) {
                    if (breakpoint.request.enabled && breakpoint.request.address.location.addr == address) {
                        messagef(kq::MessageInfo, "breakpoint %u hit at 0x%x", breakpoint.id, address);
                        view->callbackBreakpointHit(breakpoint.id);
                        return park("breakpoint");
                    }
                }
                pc = (pc + 4) % program.bytes.size();
                ++instructions;
                ++cycles;
                if (stepping)
                    --stepBudget;
                if (haltAt && instructions == haltAt) {
                    controlPort.quit();
                    return park("halted");
                }
            }
            // One cycle is 10 ns.
            scheduler->wait(quantum * 10000);
        }
    }

    // Stops the simulation and never runs another instruction.
    void park(const char* why)
    {
        std::printf("cpu: stopped (%s)\n", why);
        view->stopSimulation();
        for (;;)
            scheduler->wait(~0ull >> 2);
    }

    void reset(int)
    {
        if (thread && !started) {
            started = true;
            thread->start();
        }
    }

    void terminate()
    {
        // A slow end, as a model with much state to write might have.
        std::this_thread::sleep_for(std::chrono::milliseconds(endDelay));
        std::printf("cpu: pc=0x%08llx instructions=%llu cycles=%llu program=%08x data=%08x time=%llu\n",
                    static_cast<unsigned long long>(pc), static_cast<unsigned long long>(instructions),
                    static_cast<unsigned long long>(cycles), fingerprint(program.bytes), fingerprint(data.bytes),
                    static_cast<unsigned long long>(scheduler ? scheduler->getCurrentSimulatedTime(nullptr) : 0));
        std::fflush(stdout);
    }

    static QEDIBase::AccessFuncResult readPC(void* user, void*, uint8_t* buffer, int8_t)
    {
        uint64_t pc = static_cast<RtCore*>(user)->pc;
        for (int i = 0; i < 4; ++i)
            buffer[i] = uint8_t(pc >> (8 * i));
        return QEDI_STATUS_OK;
    }

    static QEDIBase::AccessFuncResult writePC(void* user, void*, uint8_t* buffer, int8_t)
    {
        RtCore& core = *static_cast<RtCore*>(user);
        uint64_t pc = 0;
        for (int i = 0; i < 4; ++i)
            pc |= uint64_t(buffer[i]) << (8 * i);
        core.pc = pc % core.program.bytes.size();
        return QEDI_STATUS_OK;
    }

    QEDIReturn_t getInstructionCount(uint64_t& count)
    {
        count = instructions;
        return QEDI_STATUS_OK;
    }

    QEDIReturn_t getCycleCount(uint64_t& count, bool)
    {
        count = cycles;
        return QEDI_STATUS_OK;
    }

    // The image is copied to address 0; its first word is the start address.
    void loadApplicationFile(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        image.resize(std::min(image.size(), program.bytes.size()));
        std::copy(image.begin(), image.end(), program.bytes.begin());
        pc = 0;
        for (size_t i = 0; i < 4 && i < image.size(); ++i)
            pc |= uint64_t(image[i]) << (8 * i);
        pc %= program.bytes.size();
    }

    // Cycle steps add up; the core stops once the cycles are used.
    QEDIReturn_t singleStep(uint32_t count, int8_t stepCycle, int8_t)
    {
        if (!stepCycle)
            return QEDI_STATUS_ArgNotSupported;
        stepBudget += count;
        stepping = true;
        return QEDI_STATUS_OK;
    }

    std::unique_ptr<QEDIBase> view;
    kq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr;
    kq::v1_scheduler::SchedulerThread* thread = nullptr;
    Runnable runnable{*this};
    kq::QEDIProtocol qediPort;
    kq::UserQEDIImplementationProtocol userPort;
    Storage program;
    Storage data;
    uint64_t pc = 0;
    uint32_t cpsr = 0;
    uint64_t instructions = 0;
    uint64_t cycles = 0;
    uint64_t quantum;
    uint64_t haltAt;
    bool reportStart;
    uint64_t endDelay;
    bool started = false;
    std::atomic<bool> stepping{false};
    std::atomic<uint64_t> stepBudget{0};
    StateCheckpoint checkpoint;
};

class RtMemory : public kq::Component
{
public:
    RtMemory(const std::string& name, scx::SimulationContext* context, const kq::Params& params)
        : kq::Component(name, context), view(makeView(*this, context)),
          checkpoint(view.get(), {}, {&ram.bytes, &registers.bytes})
    {
        ram.bytes.assign(parameter(params, "size", 4096), uint8_t(parameter(params, "bank0.fill", 0)));
        registers.bytes.assign(16, 0xA5);
        controlPort.populateQEDIMap.bind<&kq::Component::populateQEDIMap>(this);
        ram.describe(*view, 0, "ram", false);
        registers.describe(*view, 1, "regs", false);
        view->getInterfaceRegistry().RegisterInterface(cp::CheckpointInterface::IFNAME(), 0, &checkpoint);
        addQEDIInterface("", view.get());
    }

private:
    std::unique_ptr<QEDIBase> view;
    Storage ram;
    Storage registers;
    StateCheckpoint checkpoint;
};

class RtTop : public kq::Component
{
public:
    RtTop(const std::string& name, scx::SimulationContext* context, const kq::Params& params)
        : kq::Component(name, context), greeting(params.valueOf("greeting"))
    {
        controlPort.init.bind<&RtTop::init>(this);
        controlPort.populateQEDIMap.bind<&kq::Component::populateQEDIMap>(this);
        addSubcomponent(new RtCore(getName() + ":cpu", context, params.subParams("cpu")));
        addSubcomponent(new RtMemory(getName() + ":mem", context, params.subParams("mem")));
    }

private:
    void init()
    {
        if (!greeting.empty())
            message(greeting + "\n", kq::MessageInfo);
    }

    std::string greeting;
};

class RtPlatformFactory : public kq::BasicComponentFactory
{
public:
    RtPlatformFactory()
    {
        appendParameterGroup({nullptr, 2, topParameters, ""}, "");
        appendParameterGroup({&coreInfo, 7, coreParameters, ""}, "cpu");
        appendParameterGroup({&memoryInfo, 1, memoryParameters, ""}, "mem");
        appendParameterGroup({nullptr, 1, bankParameters, ""}, "mem.bank0");
    }

    void release() override { delete this; }

    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                                   const kq::Params& params) override
    {
        return new RtTop(name, context, params);
    }

private:
    const QEDITargetInfo_t coreInfo{0, "RtCore", "cpu", "1.0", "test core", "Core", 4, true, 0, "", 0, "", false};
    const QEDITargetInfo_t memoryInfo{0, "RtMemory", "mem", "1.0", "test memory", "Memory", 1, false, 0, "", 0, "",
                                      false};
    // A parameter without a name is hidden from the listing and from -C.
    const QEDIParameterInfo_t topParameters[2] = {
        {0, "greeting", QEDI_PARAM_STRING, "text the platform says at init", 0, 0, 0, 0, ""},
        {1, "", QEDI_PARAM_INT, "unnamed", 0, 0, 255, 0, ""}};
    const QEDIParameterInfo_t coreParameters[7] = {
        {0, "quantum", QEDI_PARAM_INT, "instructions per quantum", 0, 1, 1000000, 1000, ""},
        {1, "halt_at", QEDI_PARAM_INT, "instruction count at which the core ends the run (0: never)", 0, 0,
         INT64_MAX, 0, ""},
        {2, "report_start", QEDI_PARAM_BOOL, "say when the core first runs", 0, 0, 1, 0, ""},
        {3, "trace", QEDI_PARAM_BOOL, "run-time switch", 1, 0, 1, 1, ""},
        {4, "end_delay_ms", QEDI_PARAM_INT, "wall-clock milliseconds the core takes to end", 0, 0, 60000, 0, ""},
        {5, "save_delay_ms", QEDI_PARAM_INT, "wall-clock milliseconds the core's checkpoint takes to save", 0, 0,
         60000, 0, ""},
        {6, "build_until_stopped", QEDI_PARAM_BOOL, "the core's building waits until the run is asked to end", 0, 0,
         1, 0, ""}};
    const QEDIParameterInfo_t memoryParameters[1] = {
        {0, "size", QEDI_PARAM_INT, "bytes of RAM", 0, 16, 65536, 4096, ""}};
    const QEDIParameterInfo_t bankParameters[1] = {
        {0, "fill", QEDI_PARAM_INT, "byte the RAM is filled with", 0, 0, 255, 0, ""}};
};

kq::ComponentFactory* RtTestPlatform_GetFactory()
{
    return new RtPlatformFactory();
}

} // namespace rt_test
