#include "plugins/BuiltinPlugins.h"

#include "plugins/cpi/CPIPerClassPlugin.h"
#include "plugins/prefetch/PrefetchPlugins.h"

eslapi::CAInterface* cpiPerClassEntry()
{
    return kq::GenericPluginFactory<CPIPerClassPlugin>::instance();
}

eslapi::CAInterface* instPrefetchEntry()
{
    return kq::GenericPluginFactory<InstPrefetchFactoryPlugin>::instance();
}

eslapi::CAInterface* dataPrefetchEntry()
{
    return kq::GenericPluginFactory<DataPrefetchFactoryPlugin>::instance();
}
