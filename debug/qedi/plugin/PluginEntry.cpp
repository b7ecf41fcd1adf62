// The built-in plug-in's entry point, looked up in the program by its name.
// It lives apart from the plug-in's classes: their namespace has the same name.
#include "Framework/Core/eslapi/CAInterface.h"

eslapi::CAInterface* qediRemoteConnectionPluginFactory();

extern "C" eslapi::CAInterface* QEDIIPCRemoteConnection()
{
    return qediRemoteConnectionPluginFactory();
}
