#include "Framework/Core/Support/LibraryLoading.h"

#include "Framework/Core/Support/SingletonRegistry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace {

// The folder that the copy of the search probe in the module was built for.
std::string probePlace(void* module)
{
    auto place = reinterpret_cast<const char* (*)()>(getProcAddress(module, "probePlace"));
    return place ? place() : "(no probe)";
}

TEST(LibraryLoading, LockIsRegisteredBeforeTheFirstLoad)
{
    EXPECT_NE(kq::getProcessSingleton(kq::Singleton<DlMutex>::key(), false), nullptr);
}

TEST(LibraryLoading, EmptyPathGivesNull)
{
    EXPECT_EQ(kq::loadLibrary(""), nullptr);
}

TEST(LibraryLoading, LibraryBesideTheCallingModuleIsFoundFirst)
{
    void* caller = kq::loadLibrary(KQ_PROBE_NEAR);
    ASSERT_NE(caller, nullptr) << kq::lastErrorText();
    std::ostringstream errors;
    void* module = kq::loadLibraryNearModule(getProcAddress(caller, "probePlace"), KQ_PROBE_FILE, errors);
    ASSERT_NE(module, nullptr) << errors.str();
    EXPECT_EQ(probePlace(module), "near");
    EXPECT_EQ(getProcAddress(module, "noSuchExport"), nullptr);
    EXPECT_EQ(errors.str(), "");
    EXPECT_TRUE(freeLibrary(module));
    EXPECT_TRUE(freeLibrary(caller));
}

TEST(LibraryLoading, LibraryBesideTheExecutableIsFoundBeforeTheLibraryPath)
{
    std::ostringstream errors;
    // An address in the C library: its directory holds no probe.
    void* module = kq::loadLibraryNearModule(reinterpret_cast<const void*>(&std::printf), KQ_PROBE_FILE, errors);
    ASSERT_NE(module, nullptr) << errors.str();
    EXPECT_EQ(probePlace(module), "beside");
    EXPECT_EQ(errors.str(), "");
    EXPECT_TRUE(freeLibrary(module));
}

TEST(LibraryLoading, MissingLibraryReportsThreeReasons)
{
    std::ostringstream errors;
    EXPECT_EQ(kq::loadLibraryNearModule(nullptr, "libkq_nowhere.so", errors), nullptr);
    std::string text = errors.str();
    ASSERT_EQ(text.front(), '\n') << "the calling module's directory was not found: " << text;
    size_t second = text.find('\n', 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(text.substr(1, second - 1).find("libkq_nowhere.so"), std::string::npos) << text;
    EXPECT_NE(text.substr(second + 1).find("libkq_nowhere.so"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
}

TEST(LibraryLoading, FailedLoadLeavesItsReason)
{
    EXPECT_EQ(kq::loadLibrary("/nonexistent/libkq_nowhere.so"), nullptr);
    EXPECT_NE(kq::lastErrorText().find("libkq_nowhere.so"), std::string::npos);
}

TEST(LibraryLoading, NullHandleIsNotFreed)
{
    EXPECT_FALSE(freeLibrary(nullptr));
}

TEST(ModuleFiles, ExecutableAndModuleDirectoriesAgree)
{
    std::string executable, executableDirectory, moduleDirectory;
    ASSERT_EQ(kq::getModuleFileName(nullptr, executable), 0);
    ASSERT_EQ(kq::getExecutableDirectory(executableDirectory), 0);
    ASSERT_EQ(kq::getModuleDirectory(reinterpret_cast<const void*>(&probePlace), moduleDirectory), 0);
    EXPECT_EQ(moduleDirectory, executableDirectory);
    EXPECT_EQ(executable.compare(0, executableDirectory.size(), executableDirectory), 0);
    EXPECT_EQ(executableDirectory.back(), '/');
    EXPECT_EQ(executable.find('/', executableDirectory.size()), std::string::npos);
}

TEST(ModuleFiles, NullAddressIsAnInvalidHandle)
{
    std::string directory = "unchanged";
    EXPECT_EQ(kq::getModuleDirectory(nullptr, directory), 6);
    EXPECT_EQ(directory, "unchanged");
}

TEST(ErrorText, CodesWithoutTextAreSaidSo)
{
    EXPECT_EQ(kq::errorText(987654), "Failed to translate error");
    EXPECT_NE(kq::errorText(2), "Failed to translate error");
}

TEST(ProgramSymbols, ExportsOfLoadedLibrariesAreFound)
{
    EXPECT_NE(kq::getProgramProcAddress("printf"), nullptr);
    EXPECT_EQ(kq::getProgramProcAddress("kqNoSuchSymbol"), nullptr);
}

} // namespace
