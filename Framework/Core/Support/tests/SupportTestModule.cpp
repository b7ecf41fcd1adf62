// A module of its own: built twice into shared libraries, each with a private
// copy of the runtime support code, to show what separately built modules
// of one process share.
#include "Framework/Core/Support/GlobalIndentation.h"
#include "Framework/Core/Support/SingletonRegistry.h"

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace kq_test {

// Both modules know this type, so they share its one instance.
struct SharedCounter
{
    int value = 0;
};

} // namespace kq_test

MODULE_EXPORT void* moduleRecord()
{
    return kq::ProcessSingletonRegistry::instance();
}

MODULE_EXPORT void moduleRegister(const char* name, void* object)
{
    kq::registerProcessSingleton(name, object);
}

MODULE_EXPORT void* moduleGet(const char* name)
{
    return kq::getProcessSingleton(name, true);
}

MODULE_EXPORT bool moduleRelease(const char* name)
{
    return kq::releaseProcessSingleton(name);
}

MODULE_EXPORT int moduleCountUp()
{
    return ++kq::Singleton<kq_test::SharedCounter>::get()->value;
}

MODULE_EXPORT int moduleIndentation(eslapi::CAInterface* globalInterfaceRegistry, int delta)
{
    functiontrace::attachGlobalIndentation(globalInterfaceRegistry);
    return functiontrace::changeIndentationLevel(delta);
}
