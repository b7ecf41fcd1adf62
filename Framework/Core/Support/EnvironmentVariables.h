// Locked access to the process environment. Every read and write of the
// runtime goes through here, under the one process-wide EnvMutex.
#pragma once

#include "Framework/Core/Support/CriticalSection.h"

#include <exception>
#include <string>

// The environment lock, a process-wide singleton.
struct EnvMutex
{
    EnvMutex() { section.create(); }
    kq::CriticalSection section;
};

namespace kq {

class EnVarNotPresent : public std::exception
{
public:
    const char* what() const noexcept override;
};

} // namespace kq

class BKEnvironmentVariables
{
public:
    // The value; throws kq::EnVarNotPresent when the variable is not set.
    static std::string get_env(const char* name);
    // Copies the value into value when the variable is set (an empty value
    // counts as set); value stays as it was otherwise. The lock is skipped
    // only while the singleton registry, which holds the lock, is found.
    static bool try_get_env(const char* name, std::string& value, bool lock = true);
    static bool is_env_present(const char* name);
    // An empty value removes the variable, as unset_env does.
    static bool set_env_nonempty(const char* name, const char* value);
    static bool unset_env(const char* name);
};
