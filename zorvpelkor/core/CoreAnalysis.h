// What the core offers trace and analysis plug-ins: trace sources of every
// executed instruction (INST), data access (DATA_ACCESS), exception entry
// (EXCEPTION) and exception return (EXCEPTION_RETURN), published through its
// debug view; and the components "CPIPluginInterface",
// "InstPrefetchPluginInterface" and "DataPrefetchPluginInterface", through
// which the analysis plug-ins hand it their factories. The engine is
// observed only while a source has a consumer or a plug-in is in use.
#pragma once

#include "zorvpelkor/isa/Engine.h"

#include "Framework/Core/Services/DeclaredTraceSource.h"
#include "Framework/Core/eslapi/AnalysisPluginInterfaces.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace kq {
class ComponentRegistry;
class ComponentTrace;
} // namespace kq

namespace pelkor {

// The lines a cache of `lines` lines of 64 bytes would hold: the prefetch
// plug-ins' view of what the core has at hand. It changes no timing.
class LineDirectory
{
public:
    explicit LineDirectory(size_t lines) : tags_(lines, 0) {}
    bool present(uint64_t address) const { return tags_[index(address)] == tag(address); }
    void fill(uint64_t address) { tags_[index(address)] = tag(address); }

private:
    static uint64_t tag(uint64_t address) { return (address >> 6) + 1; }
    size_t index(uint64_t address) const { return size_t(address >> 6) % tags_.size(); }

    std::vector<uint64_t> tags_;
};

class CoreAnalysis : public ExecutionObserver, public CycleModel
{
public:
    // instanceName and typeName select the CPI profile.
    CoreAnalysis(const std::string& instanceName, const std::string& typeName);
    ~CoreAnalysis();
    CoreAnalysis(const CoreAnalysis&) = delete;
    CoreAnalysis& operator=(const CoreAnalysis&) = delete;

    void addTraceSources(kq::ComponentTrace& trace);
    // Offers the plug-in components in the simulation's registry, when it has none of those names yet.
    void registerComponents(kq::ComponentRegistry* registry);
    void unregisterComponents();

    // A consumer came or went, or a plug-in handed over its factory: the
    // core looks again at its next instruction boundary. Any thread.
    bool changed() { return changed_.exchange(false); }
    // Makes the handlers the plug-ins now offer and attaches this observer
    // to the engine, or detaches it when nothing wants to observe.
    void update(Engine& engine);
    // Gives every handler and interface back; the plug-ins go after this.
    void release(Engine* engine);

    uint32_t instruction(uint32_t pc, uint32_t opcode, unsigned size, uint32_t nextPc) override;
    void dataAccess(uint32_t address, unsigned size, bool write, uint32_t value) override;
    void exceptionEntry(unsigned exception, uint32_t returnAddress, uint32_t handler) override;
    void exceptionReturn(unsigned exception, uint32_t returnPc) override;
    double cycles(uint32_t opcode, unsigned size) override;

    struct InstSource : trace_source_t<void(uint32_t, uint32_t, uint8_t, uint8_t)>
    {
        void describe() override;
        void onEnabledChanged(bool) override;
        CoreAnalysis* owner = nullptr;
    };
    struct DataAccessSource : trace_source_t<void(uint32_t, uint8_t, uint8_t, uint32_t)>
    {
        void describe() override;
        void onEnabledChanged(bool) override;
        CoreAnalysis* owner = nullptr;
    };
    struct ExceptionSource : trace_source_t<void(uint32_t, uint32_t, uint32_t)>
    {
        void describe() override;
        void onEnabledChanged(bool) override;
        CoreAnalysis* owner = nullptr;
    };
    struct ExceptionReturnSource : trace_source_t<void(uint32_t, uint32_t)>
    {
        void describe() override;
        void onEnabledChanged(bool) override;
        CoreAnalysis* owner = nullptr;
    };

    void markChanged() { changed_ = true; }

private:
    // One component per plug-in interface: it keeps the factory it is given.
    template <class I>
    class Registration : public kq::FactoryPluginInterface<I>::Registration
    {
    public:
        explicit Registration(CoreAnalysis& owner) : owner_(owner) {}
        eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                             eslapi::if_rev_t* actualRev) override;
        bool registerFactory(typename kq::FactoryPluginInterface<I>::Factory* factory, uint32_t major, uint32_t minor,
                             uint32_t patch) override;

        // The plug-in's interface, made once; null when there is none.
        I* take();
        // Deletes the interface and forgets the factory.
        void drop();

        typename kq::FactoryPluginInterface<I>::Factory* factory = nullptr;
        I* plugin = nullptr;
        bool created = false;

    private:
        CoreAnalysis& owner_;
    };

    class InstructionTarget : public InstPrefetchTarget
    {
    public:
        bool IsPresent(uint64_t address, uint32_t) override { return lines.present(address); }
        void Prefetch(uint64_t address, uint32_t) override { lines.fill(address); }
        LineDirectory lines{512};
    };

    class DataTarget : public DataPrefetchTarget
    {
    public:
        uint32_t LevelCount() override { return 1; }
        bool IsPresent(uint64_t address, uint64_t, uint32_t) override { return lines.present(address); }
        void Prefetch(uint64_t address, uint64_t, uint32_t) override { lines.fill(address); }
        LineDirectory lines{512};
    };

    // Whether anything needs every instruction reported; the CPI plug-in
    // alone does not.
    bool wanted();

    std::string instanceName_;
    std::string typeName_;
    std::atomic<bool> changed_{true};
    kq::ComponentRegistry* registry_ = nullptr;
    std::vector<const char*> registered_;

    InstSource inst_;
    DataAccessSource dataAccess_;
    ExceptionSource exception_;
    ExceptionReturnSource exceptionReturn_;
    bool instWanted_ = false;
    bool dataWanted_ = false;
    bool exceptionWanted_ = false;
    bool exceptionReturnWanted_ = false;

    Registration<CPIPluginInterface> cpi_{*this};
    Registration<InstPrefetchPluginInterface> instPrefetch_{*this};
    Registration<DataPrefetchPluginInterface> dataPrefetch_{*this};
    kq::CpiPluginHandlerInterface* cpiHandler_ = nullptr;
    double cpiCarry_ = 0;
    InstPrefetchHandlerInterface* instPrefetcher_ = nullptr;
    DataPrefetchHandlerInterface* dataPrefetcher_ = nullptr;
    InstructionTarget instructionTarget_;
    DataTarget dataTarget_;
};

} // namespace pelkor
