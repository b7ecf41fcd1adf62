#include "host/visualisation/Visualisation.h"

namespace {

// Set during static initialisation, before any component exists.
VisualisationMaker installedMaker = nullptr;

} // namespace

void setVisualisationMaker(VisualisationMaker maker)
{
    installedMaker = maker;
}

Visualisation* createVisualisation(const char* cpuName, const char* titleTemplate)
{
    return installedMaker ? installedMaker(cpuName, titleTemplate) : nullptr;
}
