// What the analysis plug-ins and a processor core model exchange. The core
// model registers one global component per interface it can use, named after
// the interface ("InstPrefetchPluginInterface", "DataPrefetchPluginInterface",
// "CPIPluginInterface"); a plug-in hands that component a factory of its
// interface, and the core model creates per-core handlers from it. Plug-ins
// and core models are built separately: the order of the virtual operations
// is part of every interface here.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"

#include <cstdint>

namespace kq {

template <class I>
struct FactoryPluginInterface
{
    // What a plug-in hands to the core model.
    class Factory
    {
    public:
        virtual ~Factory() {}
        virtual int reserved() { return 0; }
        // A new interface owned by the caller, or null.
        virtual I* create() = 0;
    };

    // What the core model's component answers for the interface's name.
    class Registration : public eslapi::CAInterface
    {
    public:
        // The numbers are the version of the plug-in interfaces the plug-in
        // was built for; false refuses the factory.
        virtual bool registerFactory(Factory* factory, uint32_t major, uint32_t minor, uint32_t patch) = 0;
    };
};

// The version the built-in plug-ins pass to registerFactory.
constexpr uint32_t kAnalysisPluginVersion[3] = {11, 6, 36};

// The cycles per instruction of one core.
class CpiPluginHandlerInterface
{
public:
    virtual ~CpiPluginHandlerInterface() {}
    // codeType: 0 Z32, 1 Tolva, 3 Q2EE, 4 Z64 (2 is not supported). A
    // 4-byte compact instruction has its first halfword in bits 31:16.
    virtual double ComputeCpi(uint32_t opcode, int codeType) = 0;
};

} // namespace kq

class CPIPluginInterface
{
public:
    static const char* IFNAME() { return "CPIPluginInterface"; }

    virtual ~CPIPluginInterface() {}
    // Adds the definitions of one more CPI file; false when it had errors.
    virtual bool LoadCpiFile(const char* path) = 0;
    // Never null; give it back with DestroyHandler.
    virtual kq::CpiPluginHandlerInterface* CreateHandler(const char* instanceName, const char* typeName) = 0;
    virtual void DestroyHandler(kq::CpiPluginHandlerInterface* handler) = 0;
};

// The core's side of instruction prefetching.
class InstPrefetchTarget
{
public:
    virtual void reserved() {}
    // Whether the line holding the address is already available.
    virtual bool IsPresent(uint64_t address, uint32_t tag) = 0;
    virtual void Prefetch(uint64_t address, uint32_t tag) = 0;

protected:
    ~InstPrefetchTarget() = default;
};

class InstPrefetchHandlerInterface
{
public:
    // Destroys the handler.
    virtual void Release() = 0;
    // isa: 0 and 4 four-byte, 1, 3 and 5 two-byte, 2 one-byte instructions.
    virtual void OnFetch(uint64_t address, int32_t isa, uint64_t branchTarget, int32_t targetIsa, uint8_t taken,
                         uint8_t extra, uint32_t value) = 0;
    virtual ~InstPrefetchHandlerInterface() {}
};

class InstPrefetchPluginInterface
{
public:
    static const char* IFNAME() { return "InstPrefetchPluginInterface"; }

    virtual ~InstPrefetchPluginInterface() {}
    // linesAhead lines of lineSize bytes follow each line that is missing.
    virtual InstPrefetchHandlerInterface* CreateHandler(InstPrefetchTarget* target, uint32_t linesAhead, uint32_t tag,
                                                        uint32_t lineSize) = 0;
};

// The core's side of data prefetching; level 0xFFFF means the core's choice.
class DataPrefetchTarget
{
public:
    virtual uint32_t LevelCount() = 0;
    virtual bool IsPresent(uint64_t address, uint64_t attributes, uint32_t level) = 0;
    virtual void Prefetch(uint64_t address, uint64_t attributes, uint32_t level) = 0;

protected:
    ~DataPrefetchTarget() = default;
};

class DataPrefetchHandlerInterface
{
public:
    virtual void Release() = 0;
    // Before the first OnAccess.
    virtual void Reset() = 0;
    virtual void OnAccess(uint64_t first, uint64_t second, uint64_t address, uint64_t attributes) = 0;
    virtual ~DataPrefetchHandlerInterface() {}
};

class DataPrefetchPluginInterface
{
public:
    static const char* IFNAME() { return "DataPrefetchPluginInterface"; }

    virtual ~DataPrefetchPluginInterface() {}
    virtual bool AppliesTo(uint32_t cluster, uint32_t subcluster, uint32_t core) = 0;
    virtual DataPrefetchHandlerInterface* CreateHandler(DataPrefetchTarget* target) = 0;
};
