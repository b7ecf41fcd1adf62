// Dynamic libraries and the program's own modules: loading under the one
// process-wide lock, loading next to a module, symbols, module files and
// error texts.
#pragma once

#include "Framework/Core/Support/CriticalSection.h"

#include <cstdint>
#include <iosfwd>
#include <string>

// The library-loading lock, a process-wide singleton.
struct DlMutex
{
    DlMutex() { section.create(); }
    kq::CriticalSection section;
};

namespace kq {

// The module handle, or null (at once for an empty path); the reason is then
// lastErrorText().
void* loadLibrary(const std::string& path);

// The largest plug-in library the program loads.
constexpr uint64_t maxPluginLibraryBytes = uint64_t(1) << 30;
// A plug-in's library, under the same lock: a path that is not a regular
// file of at most maxPluginLibraryBytes is refused before the loader opens
// it (os::loadLibraryFile). Null with the reason as lastErrorText().
void* loadPluginLibrary(const std::string& path);

// Tries the directory of the module containing addressInModule, then the
// executable's directory, then the bare file name with the host's search
// order. When all fail, the three reasons go to errors, one per line.
void* loadLibraryNearModule(const void* addressInModule, const std::string& fileName, std::ostream& errors);

// An export of the program itself, or null.
void* getProgramProcAddress(const std::string& symbol);

// The file of a module (null: the executable). 0 or an error code.
int getModuleFileName(void* module, std::string& path);
// The directory, with its final separator, of the module containing the
// address. 0 or an error code.
int getModuleDirectory(const void* addressInModule, std::string& directory);
int getExecutableDirectory(std::string& directory);

// The text of the calling thread's last failure.
std::string lastErrorText();
// The host's message for the code, or "Failed to translate error".
std::string errorText(int code);

} // namespace kq

// A null module looks in the program, as getProgramProcAddress does.
void* getProcAddress(void* module, const std::string& symbol);
// True when the handle is not null and the library was unloaded.
bool freeLibrary(void* module);
