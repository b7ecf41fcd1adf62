#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/Support/SingletonRegistry.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/mman.h>

#include <cstdio>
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
    EXPECT_EQ(first.countUp(), 1);
    EXPECT_EQ(second.countUp(), 2);
    EXPECT_EQ(first.countUp(), 3);
}

TEST(ProcessSingletonRegistry, RegisteringAnExistingNameReplacesIt)
{
    int a = 0, b = 0;
    kq::registerProcessSingleton("kq.test.Replace", &a);
    kq::getProcessSingleton("kq.test.Replace", true);
    kq::registerProcessSingleton("kq.test.Replace", &b);
    EXPECT_EQ(kq::getProcessSingleton("kq.test.Replace", false), &b);
    EXPECT_TRUE(kq::releaseProcessSingleton("kq.test.Replace")) << "the count was reset to 1";
    EXPECT_EQ(kq::getProcessSingleton("kq.test.Replace", false), nullptr);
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

TEST(ProcessSingletonRegistry, VariableWithTrailingTextStopsTheProgram)
{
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
    EXPECT_EXIT(
        {
            setenv(kq::ProcessSingletonRegistry::environmentName().c_str(), "0", 1);
            kq::ProcessSingletonRegistry::instance();
        },
        ::testing::ExitedWithCode(1), "Invalid environment var");
}

TEST(ProcessSingletonRegistry, RecordWithAnotherMagicIsReplaced)
{
    kq::ProcessSingletonRegistry foreign{};
    foreign.size = kq::ProcessSingletonRegistry::kSize;
    foreign.version = kq::ProcessSingletonRegistry::kVersion;
    foreign.magic = 1901;
    char text[32];
    std::snprintf(text, sizeof text, "%p", static_cast<void*>(&foreign));
    const std::string name = kq::ProcessSingletonRegistry::environmentName();
    setenv(name.c_str(), text, 1);

    kq::ProcessSingletonRegistry* record = kq::ProcessSingletonRegistry::instance();
    EXPECT_NE(record, &foreign);
    EXPECT_EQ(foreign.magic, 1901u);
    EXPECT_EQ(foreign.holds, 0);
    EXPECT_NE(BKEnvironmentVariables::get_env(name.c_str()), text);
}

TEST(ProcessSingletonRegistry, VariableNamingUnmappedMemoryIsReplaced)
{
    // As after an exec that kept the process id and the environment.
    void* gone = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(gone, MAP_FAILED);
    munmap(gone, 4096);
    char text[32];
    std::snprintf(text, sizeof text, "%p", gone);
    setenv(kq::ProcessSingletonRegistry::environmentName().c_str(), text, 1);

    kq::ProcessSingletonRegistry* record = kq::ProcessSingletonRegistry::instance();
    EXPECT_NE(static_cast<void*>(record), gone);
    EXPECT_EQ(record->magic, kq::ProcessSingletonRegistry::kMagic);
}

TEST(ProcessSingletonRegistry, LastReleaseAtExitDropsTheModuleHoldOnce)
{
    kq::ProcessSingletonRegistry* record = kq::ProcessSingletonRegistry::instance();
    int64_t holds = record->holds;
    kq::ProcessSingletonRegistry::releaseModuleHold();
    EXPECT_EQ(record->holds, holds - 1);
    EXPECT_EQ(record->released, 1);
    kq::ProcessSingletonRegistry::releaseModuleHold();
    EXPECT_EQ(record->holds, holds - 1);
}

} // namespace
