#include "zorvpelkor/core/CoreAnalysis.h"

#include "Framework/Core/Services/ComponentTrace.h"
#include "Framework/Core/eslapi/ComponentRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelkor {

using XTV::v1::FIELD_TYPE_ENUM;
using XTV::v1::FIELD_TYPE_UNSIGNED;

namespace {

// The code type of the core's instructions for the CPI plug-in, which has
// 32-bit Thumb opcodes with their first halfword in bits 31:16, as the engine
// reports them.
constexpr int kThumbCodeType = 1;
// The instruction-set code of a 2-byte-aligned instruction for the prefetcher.
constexpr int32_t kThumbFetchIsa = 1;
// A CPI beyond this is taken as this many cycles: no instruction stalls a core for seconds.
constexpr double kMaxCycles = 1e9;
// The instruction prefetcher's lines and how many follow a missing one.
constexpr uint32_t kLineBytes = 64;
constexpr uint32_t kLinesAhead = 2;

trace_source_details::enum_values_t instructionSets()
{
    trace_source_details::enum_values_t values;
    values.add(0, "Z32").add(1, "Tolva").add(3, "Q2EE").add(4, "Z64");
    return values;
}

} // namespace

void CoreAnalysis::InstSource::describe()
{
    setDefaults("INST", "DISPLAY %{PC}: %{OPCODE} (%{SIZE} bytes, %{ISET})");
    add_field("PC", "Address of the instruction.", FIELD_TYPE_UNSIGNED, 4);
    add_field("OPCODE", "The instruction; a 4-byte one with its first halfword in bits 31:16.", FIELD_TYPE_UNSIGNED,
              4);
    add_field("SIZE", "Size of the instruction in bytes.", FIELD_TYPE_UNSIGNED, 1);
    add_field("ISET", {"Instruction set of the instruction.", instructionSets()}, FIELD_TYPE_ENUM, 1);
}

void CoreAnalysis::DataAccessSource::describe()
{
    trace_source_details::enum_values_t directions;
    directions.add(0, "READ").add(1, "WRITE");
    setDefaults("DATA_ACCESS", "DISPLAY %{RW} of %{SIZE} bytes at %{ADDR}: %{VALUE}");
    add_field("ADDR", "Address of the access.", FIELD_TYPE_UNSIGNED, 4);
    add_field("SIZE", "Size of the access in bytes.", FIELD_TYPE_UNSIGNED, 1);
    add_field("RW", {"Read or write.", directions}, FIELD_TYPE_ENUM, 1);
    add_field("VALUE", "The value read or written.", FIELD_TYPE_UNSIGNED, 4);
}

void CoreAnalysis::ExceptionSource::describe()
{
    setDefaults("EXCEPTION", "DISPLAY Exception %{EXCEPTION_NUMBER} taken at %{RETURN_ADDRESS}, handler %{HANDLER}");
    add_field("EXCEPTION_NUMBER", "Number of the exception (16 and up: external interrupts).", FIELD_TYPE_UNSIGNED,
              4);
    add_field("RETURN_ADDRESS", "Where the interrupted code resumes.", FIELD_TYPE_UNSIGNED, 4);
    add_field("HANDLER", "Address of the handler.", FIELD_TYPE_UNSIGNED, 4);
}

void CoreAnalysis::ExceptionReturnSource::describe()
{
    setDefaults("EXCEPTION_RETURN", "DISPLAY Exception %{EXCEPTION_NUMBER} returned to %{PC}");
    add_field("EXCEPTION_NUMBER", "Number of the exception that ended.", FIELD_TYPE_UNSIGNED, 4);
    add_field("PC", "Where execution resumes.", FIELD_TYPE_UNSIGNED, 4);
}

void CoreAnalysis::InstSource::onEnabledChanged(bool)
{
    owner->markChanged();
}

void CoreAnalysis::DataAccessSource::onEnabledChanged(bool)
{
    owner->markChanged();
}

void CoreAnalysis::ExceptionSource::onEnabledChanged(bool)
{
    owner->markChanged();
}

void CoreAnalysis::ExceptionReturnSource::onEnabledChanged(bool)
{
    owner->markChanged();
}

template <class I>
eslapi::CAInterface* CoreAnalysis::Registration<I>::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                                    eslapi::if_rev_t* actualRev)
{
    if (minRev != 0 || (std::strcmp(ifName, I::IFNAME()) != 0 && std::strcmp(ifName, eslapi::CAInterface::IFNAME())))
        return nullptr;
    if (actualRev)
        *actualRev = 0;
    return this;
}

template <class I>
bool CoreAnalysis::Registration<I>::registerFactory(typename kq::FactoryPluginInterface<I>::Factory* offered,
                                                    uint32_t major, uint32_t minor, uint32_t patch)
{
    // A plug-in built for other interfaces would be called through the wrong table.
    if (!offered || major != kq::kAnalysisPluginVersion[0] || minor != kq::kAnalysisPluginVersion[1] ||
        patch != kq::kAnalysisPluginVersion[2] || factory)
        return false;
    factory = offered;
    owner_.markChanged();
    return true;
}

CoreAnalysis::CoreAnalysis(const std::string& instanceName, const std::string& typeName)
    : instanceName_(instanceName), typeName_(typeName)
{
    inst_.owner = this;
    dataAccess_.owner = this;
    exception_.owner = this;
    exceptionReturn_.owner = this;
}

CoreAnalysis::~CoreAnalysis()
{
    unregisterComponents();
}

void CoreAnalysis::addTraceSources(kq::ComponentTrace& trace)
{
    inst_.describe();
    trace.addTraceSource(&inst_);
    dataAccess_.describe();
    trace.addTraceSource(&dataAccess_);
    exception_.describe();
    trace.addTraceSource(&exception_);
    exceptionReturn_.describe();
    trace.addTraceSource(&exceptionReturn_);
}

void CoreAnalysis::registerComponents(kq::ComponentRegistry* registry)
{
    if (!registry)
        return;
    registry_ = registry;
    const std::pair<const char*, eslapi::CAInterface*> components[] = {
        {CPIPluginInterface::IFNAME(), &cpi_},
        {InstPrefetchPluginInterface::IFNAME(), &instPrefetch_},
        {DataPrefetchPluginInterface::IFNAME(), &dataPrefetch_},
    };
    // With more than one core, the first one serves the plug-ins.
    for (const auto& component : components)
        if (!registry->findComponent(component.first)) {
            registry->registerComponent(component.first, component.second);
            registered_.push_back(component.first);
        }
}

void CoreAnalysis::unregisterComponents()
{
    for (const char* name : registered_)
        registry_->unregisterComponent(name);
    registered_.clear();
}

bool CoreAnalysis::wanted()
{
    instWanted_ = inst_.wantsEvents();
    dataWanted_ = dataAccess_.wantsEvents();
    exceptionWanted_ = exception_.wantsEvents();
    exceptionReturnWanted_ = exceptionReturn_.wantsEvents();
    return instWanted_ || dataWanted_ || exceptionWanted_ || exceptionReturnWanted_ || instPrefetcher_ ||
           dataPrefetcher_;
}

template <class I>
I* CoreAnalysis::Registration<I>::take()
{
    if (!factory || created)
        return nullptr;
    created = true;
    plugin = factory->create();
    return plugin;
}

template <class I>
void CoreAnalysis::Registration<I>::drop()
{
    delete plugin;
    plugin = nullptr;
    factory = nullptr;
    created = false;
}

void CoreAnalysis::update(Engine& engine)
{
    if (CPIPluginInterface* cpi = cpi_.take())
        cpiHandler_ = cpi->CreateHandler(instanceName_.c_str(), typeName_.c_str());
    if (InstPrefetchPluginInterface* prefetch = instPrefetch_.take())
        instPrefetcher_ = prefetch->CreateHandler(&instructionTarget_, kLinesAhead, 0, kLineBytes);
    DataPrefetchPluginInterface* prefetch = dataPrefetch_.take();
    if (prefetch && prefetch->AppliesTo(0, 0, 0)) {
        dataPrefetcher_ = dataPrefetch_.plugin->CreateHandler(&dataTarget_);
        if (dataPrefetcher_)
            dataPrefetcher_->Reset();
    }
    const bool observed = wanted();
    engine.setObserver(observed ? this : nullptr, dataWanted_ || dataPrefetcher_);
    engine.setCycleModel(!observed && cpiHandler_ ? this : nullptr);
}

void CoreAnalysis::release(Engine* engine)
{
    if (engine) {
        engine->setObserver(nullptr);
        engine->setCycleModel(nullptr);
    }
    if (cpiHandler_)
        cpi_.plugin->DestroyHandler(cpiHandler_);
    cpiHandler_ = nullptr;
    if (instPrefetcher_)
        instPrefetcher_->Release();
    instPrefetcher_ = nullptr;
    if (dataPrefetcher_)
        dataPrefetcher_->Release();
    dataPrefetcher_ = nullptr;
    cpi_.drop();
    instPrefetch_.drop();
    dataPrefetch_.drop();
}

uint32_t CoreAnalysis::instruction(uint32_t pc, uint32_t opcode, unsigned size, uint32_t nextPc)
{
    if (instWanted_)
        inst_.fire(pc, opcode, uint8_t(size), uint8_t(kThumbCodeType));
    if (instPrefetcher_) {
        instPrefetcher_->OnFetch(pc, kThumbFetchIsa, nextPc, kThumbFetchIsa, nextPc != pc + size, 0, 0);
        instructionTarget_.lines.fill(pc);
    }
    if (!cpiHandler_)
        return 1;
    // Fractions carry over, so that a CPI of 1.5 costs 3 cycles every 2 instructions.
    cpiCarry_ += cycles(opcode, size);
    const double whole = std::floor(cpiCarry_);
    cpiCarry_ -= whole;
    return uint32_t(whole);
}

// A CPI below zero or not a number costs nothing, as it does in decoded blocks.
double CoreAnalysis::cycles(uint32_t opcode, unsigned)
{
    const double cpi = cpiHandler_->ComputeCpi(opcode, kThumbCodeType);
    return cpi > 0 ? std::min(cpi, kMaxCycles) : 0;
}

void CoreAnalysis::dataAccess(uint32_t address, unsigned size, bool write, uint32_t value)
{
    if (dataWanted_)
        dataAccess_.fire(address, uint8_t(size), uint8_t(write), value);
    if (dataPrefetcher_) {
        dataPrefetcher_->OnAccess(0, 0, address, 0);
        dataTarget_.lines.fill(address);
    }
}

void CoreAnalysis::exceptionEntry(unsigned exception, uint32_t returnAddress, uint32_t handler)
{
    if (exceptionWanted_)
        exception_.fire(exception, returnAddress, handler);
}

void CoreAnalysis::exceptionReturn(unsigned exception, uint32_t returnPc)
{
    if (exceptionReturnWanted_)
        exceptionReturn_.fire(exception, returnPc);
}

} // namespace pelkor
