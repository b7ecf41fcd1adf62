#include "Framework/Core/Support/EnvironmentVariables.h"

#include "Framework/Core/Os/HostOs.h"
#include "Framework/Core/Support/SingletonRegistry.h"

namespace kq {

const char* EnVarNotPresent::what() const noexcept
{
    return "environment variable not present";
}

} // namespace kq

namespace {

kq::CriticalSection& envLock()
{
    return kq::Singleton<EnvMutex>::get()->section;
}

bool copyValue(const char* name, std::string& value)
{
    const char* text = kq::os::getEnv(name);
    if (text)
        value = text;
    return text != nullptr;
}

} // namespace

std::string BKEnvironmentVariables::get_env(const char* name)
{
    kq::NamedLock guard("BKEnvironmentVariables::get_env", envLock());
    const char* value = kq::os::getEnv(name);
    if (!value)
        throw kq::EnVarNotPresent();
    return value;
}

bool BKEnvironmentVariables::try_get_env(const char* name, std::string& value, bool lock)
{
    if (!lock)
        return copyValue(name, value);
    kq::NamedLock guard("BKEnvironmentVariables::try_get_env", envLock());
    return copyValue(name, value);
}

bool BKEnvironmentVariables::is_env_present(const char* name)
{
    kq::NamedLock guard("BKEnvironmentVariables::is_env_present", envLock());
    return kq::os::getEnv(name) != nullptr;
}

bool BKEnvironmentVariables::set_env_nonempty(const char* name, const char* value)
{
    kq::NamedLock guard("BKEnvironmentVariables::set_env_nonempty", envLock());
    return kq::os::setEnv(name, value) == 0;
}

bool BKEnvironmentVariables::unset_env(const char* name)
{
    kq::NamedLock guard("BKEnvironmentVariables::unset_env", envLock());
    return kq::os::unsetEnv(name) == 0;
}
