// The core-model loader against stand-in libraries that report other versions,
// lack entry points or fail in their factory, and against the real library.
#include "platform/core_loader/CoreModelLoader.h"
#include "platform/core_loader/tests/FakeCoreLibrary.h"

#include "Framework/Core/Components/ComponentBase.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Support/LibraryLoading.h"
#include "Framework/Core/eslapi/QEDITypes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

void* load(const char* path)
{
    void* library = kq::loadLibrary(path);
    if (!library)
        throw std::runtime_error(kq::lastErrorText());
    return library;
}

// The fake library with every entry point, reset to a good state.
FakeCoreControl& goodLibrary(void*& library)
{
    library = load(FAKE_CORE_LIBRARY);
    auto control = reinterpret_cast<FakeCoreControl* (*)()>(getProcAddress(library, "fakeCoreControl"));
    *control() = FakeCoreControl();
    return *control();
}

// The text of the loader's exception, or "no exception".
template <class Call>
std::string failureOf(Call call)
{
    try {
        ShimFactory* factory = call();
        factory->release();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no exception";
}

struct VersionCase
{
    const char* name;
    int build;
    const char* checkSetting; // null: QUARN_DISABLE_VERSIONCHECK unset
    bool accepted;
};

class CoreModelVersionCheck : public testing::TestWithParam<VersionCase>
{
};

TEST_P(CoreModelVersionCheck, AcceptsOnlyTheExpectedVersionUnlessTheCheckIsOffExactly)
{
    const VersionCase& test = GetParam();
    if (test.checkSetting)
        setenv("QUARN_DISABLE_VERSIONCHECK", test.checkSetting, 1);
    else
        unsetenv("QUARN_DISABLE_VERSIONCHECK");
    void* library = nullptr;
    goodLibrary(library).build = test.build;

    const std::string failure = failureOf([&] { return loadCoreFactoryFrom(library, "ZORV_GX9"); });
    if (test.accepted)
        EXPECT_EQ("no exception", failure);
    else
        EXPECT_EQ("Version mismatch between model and core. Expected: 11.6.36 found: 11.6." +
                      std::to_string(test.build) + "\n",
                  failure);
}

INSTANTIATE_TEST_SUITE_P(Settings, CoreModelVersionCheck,
                         testing::Values(VersionCase{"expected", 36, nullptr, true},
                                         VersionCase{"older", 35, nullptr, false},
                                         VersionCase{"older_check_off", 35, "1", true},
                                         VersionCase{"older_check_true", 35, "true", false},
                                         VersionCase{"older_check_01", 35, "01", false},
                                         VersionCase{"older_check_empty", 35, "", false}),
                         [](const testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

TEST(CoreModelLoader, VersionIsPrintedUnsigned)
{
    unsetenv("QUARN_DISABLE_VERSIONCHECK");
    void* library = nullptr;
    goodLibrary(library).major = -1;
    EXPECT_EQ("Version mismatch between model and core. Expected: 11.6.36 found: 4294967295.6.36\n",
              failureOf([&] { return loadCoreFactoryFrom(library, "ZORV_GX9"); }));
}

TEST(CoreModelLoader, MissingEntryPointsAreNamedVersionFunctionFirst)
{
    setenv("QUARN_DISABLE_VERSIONCHECK", "1", 1);
    const char* const noVersion = "Couldn't find Pelkor version function in DLL.\n";
    EXPECT_EQ(noVersion, failureOf([] { return loadCoreFactoryFrom(load(FAKE_CORE_NO_VERSION), "ZORV_GX9"); }));
    EXPECT_EQ(noVersion,
              failureOf([] { return loadCoreFactoryFrom(load(FAKE_CORE_NO_ENTRY_POINTS), "ZORV_GX9"); }));
    EXPECT_EQ("Couldn't find Pelkor core factory function in DLL.\n",
              failureOf([] { return loadCoreFactoryFrom(load(FAKE_CORE_NO_FACTORY_FUNCTION), "ZORV_GX9"); }));
}

TEST(CoreModelLoader, FactoryRefusalsCarryTheLibrarysText)
{
    unsetenv("QUARN_DISABLE_VERSIONCHECK");
    void* library = nullptr;
    FakeCoreControl& control = goodLibrary(library);
    auto attempt = [&] { return failureOf([&] { return loadCoreFactoryFrom(library, "ZORV_GX9"); }); };

    control.makeResult = 3;
    control.makeError = "no such model\n";
    EXPECT_EQ("no such model\n", attempt());
    control.makeError.clear();
    EXPECT_EQ("", attempt());
    control.makeResult = 0;
    control.makeNullFactory = true;
    EXPECT_EQ("Couldn't instantiate factory from DLL.\n", attempt());
}

TEST(CoreModelLoader, TableHoldsTheLibrarysGroupsUnderTheirInstanceNames)
{
    unsetenv("QUARN_DISABLE_VERSIONCHECK");
    void* library = nullptr;
    FakeCoreControl& control = goodLibrary(library);
    control.groups = 3;
    ShimFactory* factory = loadCoreFactoryFrom(library, "ZORV_GX9");
    EXPECT_EQ("ZORV_GX9", control.lastModel);

    ASSERT_EQ(3, factory->getParameterGroupCount());
    EXPECT_EQ("", factory->getParameterGroup(0)->instancePath);
    EXPECT_EQ("part2", factory->getParameterGroup(2)->instancePath);
    const kq::ParameterGroup* part1 = factory->findParameterGroup("part1");
    ASSERT_NE(nullptr, part1);
    EXPECT_EQ(2u, part1->parameterCount);
    EXPECT_STREQ("part1", part1->targetInfo->instanceName);
    EXPECT_EQ(nullptr, factory->getParameterGroup(3));
    factory->release();

    control.groups = 0;
    factory = loadCoreFactoryFrom(library, "ZORV_GX9");
    EXPECT_EQ(0, factory->getParameterGroupCount());
    factory->release();
}

TEST(CoreModelLoader, ReleaseDestroysTheCoreFactoryOnceAndLeavesItsComponents)
{
    unsetenv("QUARN_DISABLE_VERSIONCHECK");
    void* library = nullptr;
    FakeCoreControl& control = goodLibrary(library);
    ShimFactory* factory = loadCoreFactoryFrom(library, "ZORV_GX9");
    std::unique_ptr<kq::ComponentBase> core(factory->instantiate("top:cpu", nullptr, kq::Params()));
    EXPECT_EQ(0, control.factoriesDestroyed);
    factory->release();
    EXPECT_EQ(1, control.factoriesDestroyed);
    EXPECT_EQ("top:cpu", core->getName());
}

TEST(CoreModelLoader, InstantiateFailuresRaise)
{
    unsetenv("QUARN_DISABLE_VERSIONCHECK");
    void* library = nullptr;
    FakeCoreControl& control = goodLibrary(library);
    ShimFactory* factory = loadCoreFactoryFrom(library, "ZORV_GX9");
    auto instantiate = [&]() -> std::string {
        try {
            delete factory->instantiate("top:cpu", nullptr, kq::Params());
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "no exception";
    };
    control.instantiateResult = 1;
    control.instantiateError = "bad parameter\n";
    EXPECT_EQ("bad parameter\n", instantiate());
    control.instantiateResult = 0;
    control.instantiateNull = true;
    EXPECT_EQ("Couldn't instantiate Pelkor core from DLL.\n", instantiate());
    factory->release();
}

TEST(CoreModelLoader, RealLibraryOffersTheBoardsCore)
{
    unsetenv("QUARN_DISABLE_VERSIONCHECK");
    ShimFactory* factory = loadCoreFactoryFrom(load(CORE_MODEL_LIBRARY), "ZORV_GX9");
    ASSERT_GE(factory->getParameterGroupCount(), 1);
    const kq::ParameterGroup* own = factory->findParameterGroup("");
    ASSERT_NE(nullptr, own);
    EXPECT_GT(own->parameterCount, 0u);
    factory->release();
}

} // namespace
