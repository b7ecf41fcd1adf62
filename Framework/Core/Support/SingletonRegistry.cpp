#include "Framework/Core/Support/SingletonRegistry.h"

#include "Framework/Core/Os/HostOs.h"
#include "Framework/Core/Support/EnvironmentVariables.h"

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <sstream>
#include <unordered_map>

namespace kq {

namespace {

struct Entry
{
    void* object;
    const void* owner;
    int64_t count;
};

typedef std::unordered_map<std::string, Entry> EntryMap;

static_assert(sizeof(EntryMap) <= sizeof(ProcessSingletonRegistry::entries), "entry map outgrows its slot");
static_assert(alignof(EntryMap) <= 8, "entry map needs a stricter alignment than its slot");
static_assert(offsetof(ProcessSingletonRegistry, holds) == 16, "record layout");
static_assert(offsetof(ProcessSingletonRegistry, released) == 24, "record layout");
static_assert(offsetof(ProcessSingletonRegistry, entries) == 32, "record layout");
static_assert(offsetof(ProcessSingletonRegistry, lock) == 96, "record layout");
static_assert(sizeof(ProcessSingletonRegistry) == ProcessSingletonRegistry::kSize, "record layout");

// Per module: every module has its own copy of these.
ProcessSingletonRegistry* moduleRecord = nullptr;
const char moduleOwnerTag = 0;
const void* const moduleOwner = &moduleOwnerTag;
bool moduleExitRegistered = false;
// The record this module created. It lives until the process ends, while the
// environment names it only as text: this keeps it visibly reachable, also
// to leak checkers, after the module's own pointer has let it go (volatile:
// the pointer is only ever stored).
ProcessSingletonRegistry* volatile createdRecord = nullptr;

EntryMap& entriesOf(ProcessSingletonRegistry* record)
{
    return *reinterpret_cast<EntryMap*>(record->entries);
}

void registerModuleExit()
{
    if (!moduleExitRegistered) {
        moduleExitRegistered = true;
        std::atexit(&ProcessSingletonRegistry::releaseModuleHold);
    }
}

// The variable may have been inherited across exec together with its
// process id, naming memory of an image that is gone: the header is copied
// only when the address is readable.
bool hasValidHeader(const ProcessSingletonRegistry* record)
{
    struct Header
    {
        uint64_t size;
        uint32_t version;
        uint32_t magic;
    } header;
    if (!os::copyReadableMemory(record, &header, sizeof header))
        return false;
    return header.size == ProcessSingletonRegistry::kSize && header.version == ProcessSingletonRegistry::kVersion &&
           header.magic == ProcessSingletonRegistry::kMagic;
}

void dropHold(ProcessSingletonRegistry* record)
{
    if (--record->holds <= 0)
        moduleRecord = nullptr;
}

ProcessSingletonRegistry* enterCall()
{
    ProcessSingletonRegistry* record = ProcessSingletonRegistry::instance();
    record->lock.lock();
    ++record->holds;
    return record;
}

void leaveCall(ProcessSingletonRegistry* record)
{
    if (record->holds > 1) {
        --record->holds;
        record->lock.unlock();
    } else {
        record->lock.unlock();
        dropHold(record);
    }
}

} // namespace

std::string ProcessSingletonRegistry::environmentName()
{
    return "BK_SINGLETON_REGISTRY_" + std::to_string(getpid());
}

ProcessSingletonRegistry* ProcessSingletonRegistry::instance()
{
    if (moduleRecord)
        return moduleRecord;

    const std::string name = environmentName();
    std::string value;
    // Unlocked: the environment lock is itself a registry singleton.
    if (BKEnvironmentVariables::try_get_env(name.c_str(), value, false)) {
        void* address = nullptr;
        int consumed = 0;
        if (std::sscanf(value.c_str(), "%p%n", &address, &consumed) != 1 ||
            static_cast<size_t>(consumed) != value.size() || !address) {
            std::fprintf(stderr, "ERROR: Invalid environment var %s value: %s", name.c_str(), value.c_str());
            std::exit(1);
        }
        ProcessSingletonRegistry* record = static_cast<ProcessSingletonRegistry*>(address);
        if (hasValidHeader(record)) {
            ++record->holds;
            moduleRecord = record;
            registerModuleExit();
            return record;
        }
    }

    ProcessSingletonRegistry* record = new ProcessSingletonRegistry;
    createdRecord = record;
    record->size = kSize;
    record->version = kVersion;
    record->magic = kMagic;
    record->holds = 1;
    record->released = 0;
    new (record->entries) EntryMap();
    record->lock.create();
    // Set before publishing: publishing takes the environment lock, which is
    // looked up and registered in this very record.
    moduleRecord = record;
    registerModuleExit();

    std::ostringstream text;
    text << static_cast<const void*>(record);
    BKEnvironmentVariables::set_env_nonempty(name.c_str(), text.str().c_str());
    return record;
}

void ProcessSingletonRegistry::releaseModuleHold()
{
    ProcessSingletonRegistry* record = moduleRecord;
    if (record && !record->released) {
        record->released = 1;
        dropHold(record);
    }
}

void* getProcessSingleton(const char* name, bool addReference)
{
    if (!name)
        return nullptr;
    ProcessSingletonRegistry* record = enterCall();
    void* object = nullptr;
    EntryMap& entries = entriesOf(record);
    auto found = entries.find(name);
    if (found != entries.end()) {
        if (addReference)
            ++found->second.count;
        object = found->second.object;
    }
    leaveCall(record);
    return object;
}

void registerProcessSingleton(const char* name, void* object)
{
    if (!name)
        return;
    ProcessSingletonRegistry* record = enterCall();
    EntryMap& entries = entriesOf(record);
    auto inserted = entries.emplace(name, Entry{object, moduleOwner, 1});
    if (inserted.second)
        ++record->holds; // the new entry's hold
    else
        inserted.first->second = Entry{object, moduleOwner, 1};
    leaveCall(record);
}

bool releaseProcessSingleton(const char* name)
{
    if (!name)
        return false;
    ProcessSingletonRegistry* record = enterCall();
    bool erasedOwn = false;
    EntryMap& entries = entriesOf(record);
    auto found = entries.find(name);
    if (found != entries.end() && --found->second.count <= 0) {
        erasedOwn = found->second.owner == moduleOwner;
        entries.erase(found);
        dropHold(record);
    }
    leaveCall(record);
    return erasedOwn;
}

} // namespace kq
