// The system trace manager: the component trace registries of the whole
// simulation by hierarchical path. The simulation engine builds it once, when
// it instantiates trace plug-ins, from its map of instance names to debug
// interfaces; trace plug-ins walk from it to components and sources.
#pragma once

#include "Framework/Core/eslapi/XTVTrace.h"

#include <map>
#include <string>

namespace eslapi {
class CAInterfaceRegistryIF;
}

class KQTraceManager : public XTV::v1::SystemTraceInterface
{
public:
    explicit KQTraceManager(const std::map<std::string, eslapi::CAInterface*>& interfaces);
    // The component trace registries are not touched.
    ~KQTraceManager() override;
    KQTraceManager(const KQTraceManager&) = delete;
    KQTraceManager& operator=(const KQTraceManager&) = delete;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    uint32_t GetNumOfTraceComponents() override;
    const char* GetComponentTracePath(uint32_t index) override;
    XTV::v1::ComponentTraceInterface* GetComponentTrace(const char* path) override;
    XTV::v1::ComponentTraceInterface* GetComponentTrace(uint32_t index) override;

private:
    typedef std::map<std::string, XTV::v1::ComponentTraceInterface*> PathMap;

    const PathMap::value_type* entryAt(uint32_t index) const;

    eslapi::CAInterface* modelTrace_ = nullptr;
    eslapi::CAInterface* top_ = nullptr;
    PathMap paths_;
    eslapi::CAInterfaceRegistryIF* registry_ = nullptr;
};
