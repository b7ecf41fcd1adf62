#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/Support/SingletonRegistry.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// One of the separately built modules, loaded privately as a plug-in would be.
class Module
{
public:
    explicit Module(const char* path)
    {
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle_)
            ADD_FAILURE() << dlerror();
    }

    template <class Function>
    Function* function(const char* name) const
    {
        return reinterpret_cast<Function*>(dlsym(handle_, name));
    }

    void* record() const { return function<void*()>("moduleRecord")(); }
    void registerObject(const char* name, void* object) const
    {
        function<void(const char*, void*)>("moduleRegister")(name, object);
    }
    void* get(const char* name) const { return function<void*(const char*)>("moduleGet")(name); }
    bool release(const char* name) const { return function<bool(const char*)>("moduleRelease")(name); }
    int countUp() const { return function<int()>("moduleCountUp")(); }

private:
    void* handle_;
};

class TwoModules : public ::testing::Test
{
protected:
    Module first{KQ_TEST_MODULE_A};
    Module second{KQ_TEST_MODULE_B};
};

TEST_F(TwoModules, SecondModuleAdoptsThePublishedRecord)
{
    void* record = first.record();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(second.record(), record);
    EXPECT_EQ(kq::ProcessSingletonRegistry::instance(), record);

    std::string published;
    ASSERT_TRUE(BKEnvironmentVariables::try_get_env(kq::ProcessSingletonRegistry::environmentName().c_str(), published));
    void* address = nullptr;
    ASSERT_EQ(std::sscanf(published.c_str(), "%p", &address), 1);
    EXPECT_EQ(address, record);
}

TEST_F(TwoModules, EntryRegisteredByOneIsCountedAndReleasedByBoth)
{
    int object = 0;
    first.registerObject("kq.test.Entry", &object);
    EXPECT_EQ(second.get("kq.test.Entry"), &object); // count 2

    EXPECT_FALSE(first.release("kq.test.Entry")) << "one reference is left";
    EXPECT_FALSE(second.release("kq.test.Entry")) << "erased, but the first module registered it";
    EXPECT_EQ(kq::getProcessSingleton("kq.test.Entry", false), nullptr);

    second.registerObject("kq.test.Entry", &object);
    EXPECT_TRUE(second.release("kq.test.Entry")) << "erased by the module that registered it";
}

TEST_F(TwoModules, SingletonOfOneTypeIsSharedAcrossModules)
{
    const int start = first.countUp();
    EXPECT_EQ(second.countUp(), start + 1);
    EXPECT_EQ(first.countUp(), start + 2);
}

TEST(ProcessSingletonRegistry, RegisteringAnExistingNameReplacesIt)
{
    kq::ProcessSingletonRegistry* record = kq::ProcessSingletonRegistry::instance();
    const int64_t holds = record->holds;
    int a = 0, b = 0;
    kq::registerProcessSingleton("kq.test.Replace", &a);
    kq::getProcessSingleton("kq.test.Replace", true);
    kq::registerProcessSingleton("kq.test.Replace", &b);
    EXPECT_EQ(kq::getProcessSingleton("kq.test.Replace", false), &b);
    EXPECT_TRUE(kq::releaseProcessSingleton("kq.test.Replace")) << "the count was reset to 1";
    EXPECT_EQ(kq::getProcessSingleton("kq.test.Replace", false), nullptr);
    EXPECT_EQ(record->holds, holds) << "one entry holds the record once";
}

struct Dependable
{
};

TEST(ProcessSingletonRegistry, DependencyEntersItsObjectAgainAfterItsEntryWent)
{
    const char* key = kq::Singleton<Dependable>::key();
    Dependable* object;
    {
        kq::SingletonDependency<Dependable> first;
        object = first.singleton();
    }
    ASSERT_EQ(kq::getProcessSingleton(key, false), nullptr) << "the last reference took the entry";
    kq::SingletonDependency<Dependable> second;
    EXPECT_EQ(second.singleton(), object);
    EXPECT_EQ(kq::getProcessSingleton(key, false), object) << "another module would make a second one";
}

TEST(ProcessSingletonRegistry, UnknownNamesGiveNullAndChangeNothing)
{
    EXPECT_EQ(kq::getProcessSingleton("kq.test.Unknown", true), nullptr);
    EXPECT_FALSE(kq::releaseProcessSingleton("kq.test.Unknown"));
}

TEST(ProcessSingletonRegistry, FirstPublicationRegistersTheEnvironmentLockOnTheWay)
{
    kq::ProcessSingletonRegistry::instance();
    EXPECT_NE(kq::getProcessSingleton(kq::Singleton<EnvMutex>::key(), false), nullptr);
}

// Runs the check in a new process of this binary, where this module has not
// met the registry yet (a forked child would inherit the record that earlier
// tests found). The check returns what it found wrong.
void inFreshProcess(const std::function<std::string()>& check)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string failures = check();
            std::fputs(failures.c_str(), stderr);
            std::exit(failures.empty() ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ProcessSingletonRegistry, VariableWithTrailingTextStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test runs in a child process: the name carries its id.
    EXPECT_EXIT(
        {
            setenv(kq::ProcessSingletonRegistry::environmentName().c_str(), "0x1234x", 1);
            kq::ProcessSingletonRegistry::instance();
        },
        ::testing::ExitedWithCode(1), "ERROR: Invalid environment var BK_SINGLETON_REGISTRY_[0-9]+ value: 0x1234x");
}

TEST(ProcessSingletonRegistry, NullVariableStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv(kq::ProcessSingletonRegistry::environmentName().c_str(), "0", 1);
            kq::ProcessSingletonRegistry::instance();
        },
        ::testing::ExitedWithCode(1), "Invalid environment var");
}

TEST(ProcessSingletonRegistry, RecordWithAnotherMagicIsReplaced)
{
    inFreshProcess([] {
        kq::ProcessSingletonRegistry foreign{};
        foreign.size = kq::ProcessSingletonRegistry::kSize;
        foreign.version = kq::ProcessSingletonRegistry::kVersion;
        foreign.magic = 1901;
        char text[32];
        std::snprintf(text, sizeof text, "%p", static_cast<void*>(&foreign));
        const std::string name = kq::ProcessSingletonRegistry::environmentName();
        setenv(name.c_str(), text, 1);

        std::string failures;
        if (kq::ProcessSingletonRegistry::instance() == &foreign)
            failures += "the foreign record was adopted\n";
        if (foreign.magic != 1901u || foreign.holds != 0)
            failures += "the foreign record was changed\n";
        if (BKEnvironmentVariables::get_env(name.c_str()) == text)
            failures += "the variable still names the foreign record\n";
        return failures;
    });
}

TEST(ProcessSingletonRegistry, VariableNamingUnmappedMemoryIsReplaced)
{
    inFreshProcess([] {
        // As after an exec that kept the process id and the environment.
        void* gone = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (gone == MAP_FAILED)
            return std::string("no page to unmap\n");
        munmap(gone, 4096);
        char text[32];
        std::snprintf(text, sizeof text, "%p", gone);
        setenv(kq::ProcessSingletonRegistry::environmentName().c_str(), text, 1);

        kq::ProcessSingletonRegistry* record = kq::ProcessSingletonRegistry::instance();
        if (static_cast<void*>(record) == gone || record->magic != kq::ProcessSingletonRegistry::kMagic)
            return std::string("no new record\n");
        return std::string();
    });
}

TEST(ProcessSingletonRegistry, LastReleaseAtExitDropsTheModuleHoldOnce)
{
    // The released flag lives in the record: a record of its own.
    inFreshProcess([] {
        kq::ProcessSingletonRegistry* record = kq::ProcessSingletonRegistry::instance();
        const int64_t holds = record->holds;
        kq::ProcessSingletonRegistry::releaseModuleHold();
        if (record->holds != holds - 1 || record->released != 1)
            return std::string("the module hold was not given up\n");
        kq::ProcessSingletonRegistry::releaseModuleHold();
        if (record->holds != holds - 1)
            return std::string("the module hold was given up twice\n");
        return std::string();
    });
}

} // namespace
