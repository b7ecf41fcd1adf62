#include "Framework/Core/Support/LibraryLoading.h"

#include "Framework/Core/Os/HostOs.h"
#include "Framework/Core/Support/SingletonRegistry.h"

#include <cerrno>
#include <ostream>

namespace kq {

namespace {

// Obtained before anything runs: two threads that load their first library
// at once must not each create a lock of their own.
[[maybe_unused]] DlMutex* const startupDlMutex = Singleton<DlMutex>::get();

std::string directoryOf(const std::string& file)
{
    size_t separator = file.rfind('/');
    return separator == std::string::npos ? std::string() : file.substr(0, separator + 1);
}

// An empty name names no file: the loader would answer with the program
// itself, and the caller's message would give an unrelated last error.
void* refuseEmptyName()
{
    os::setLastError(ENOENT);
    return nullptr;
}

} // namespace

void* loadLibrary(const std::string& path)
{
    if (path.empty())
        return refuseEmptyName();
    NamedLock guard("kq::loadLibrary", Singleton<DlMutex>::get()->section);
    return os::loadLibrary(path.c_str());
}

void* loadPluginLibrary(const std::string& path)
{
    if (path.empty())
        return refuseEmptyName();
    NamedLock guard("kq::loadLibrary", Singleton<DlMutex>::get()->section);
    return os::loadLibraryFile(path.c_str(), maxPluginLibraryBytes);
}

void* loadLibraryNearModule(const void* addressInModule, const std::string& fileName, std::ostream& errors)
{
    std::string moduleError;
    std::string directory;
    if (getModuleDirectory(addressInModule, directory) == 0) {
        if (void* module = loadLibrary(directory + fileName))
            return module;
        moduleError = lastErrorText();
    }

    std::string executableError;
    if (getExecutableDirectory(directory) == 0) {
        if (void* module = loadLibrary(directory + fileName))
            return module;
        executableError = lastErrorText();
    }

    if (void* module = loadLibrary(fileName))
        return module;
    errors << moduleError << '\n' << executableError << '\n' << lastErrorText() << '\n';
    return nullptr;
}

void* getProgramProcAddress(const std::string& symbol)
{
    return os::findSymbol(nullptr, symbol.c_str());
}

int getModuleFileName(void* module, std::string& path)
{
    return os::moduleFileName(module, path);
}

int getModuleDirectory(const void* addressInModule, std::string& directory)
{
    if (!addressInModule)
        return ENXIO;
    std::string file;
    int result = os::moduleFileNameOfAddress(addressInModule, file);
    if (result == 0)
        directory = directoryOf(file);
    return result;
}

int getExecutableDirectory(std::string& directory)
{
    std::string file;
    int result = os::moduleFileName(nullptr, file);
    if (result == 0)
        directory = directoryOf(file);
    return result;
}

std::string lastErrorText()
{
    std::string text = os::lastErrorText();
    return text.empty() ? "Failed to translate error" : text;
}

std::string errorText(int code)
{
    std::string text = os::errorText(code);
    return text.empty() ? "Failed to translate error" : text;
}

} // namespace kq

void* getProcAddress(void* module, const std::string& symbol)
{
    return kq::os::findSymbol(module, symbol.c_str());
}

bool freeLibrary(void* module)
{
    return module && kq::os::freeLibrary(module);
}
