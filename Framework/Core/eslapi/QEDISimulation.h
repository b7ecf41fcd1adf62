// How a debugger reaches the running simulation: the broker selects the
// simulation, the simulation lists its targets and hands out their debug
// interfaces, and the debugger's callback object hears of messages and of the
// end of the simulation. The order of the virtual operations is part of the
// interface: separately built debug servers call them through the table.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"
#include "Framework/Core/eslapi/QEDITypes.h"

#include <cstdint>

namespace eslapi {

class QEDI;
class QEDISimulationFactory;

struct QEDISimulationDesc_t
{
    uint32_t id = 0;
    char name[QEDI_TEXT_SIZE] = {};
    char description[QEDI_TEXT_SIZE] = {};
};

// Handed over with a selection, to hear of errors; the three values are
// carried unchanged. This system's simulation reports none.
class QEDIErrorCallback : public CAInterface
{
public:
    static if_name_t IFNAME() { return "eslapi.QEDIErrorCallback2"; }
    static if_rev_t IFREVISION() { return 0; }

    virtual void Error(uint32_t first, uint32_t second, uint32_t third, const char* message) = 0;
};

class QEDISimulationCallback : public CAInterface
{
public:
    static if_name_t IFNAME() { return "eslapi.QEDISimulationCallback2"; }
    static if_rev_t IFREVISION() { return 0; }

    virtual void simMessage(const char* message) = 0;
    // The simulation is about to end; it ends once the debugger releases it.
    virtual void simShutdown() = 0;
    virtual void simKilled() = 0;
};

class QEDISimulation : public CAInterface
{
public:
    static if_name_t IFNAME() { return "eslapi.QEDISimulation2"; }
    static if_rev_t IFREVISION() { return 0; }

    // Ends one selection; with shutdown the simulation ends.
    virtual void Release(bool shutdown) = 0;
    virtual void AddCallbackObject(QEDISimulationCallback* callbackObject) = 0;
    virtual void RemoveCallbackObject(QEDISimulationCallback* callbackObject) = 0;
    virtual QEDIReturn_t GetTargetInfos(uint32_t startIndex, uint32_t desiredNumberOfTargetInfos,
                                        QEDITargetInfo_t* targetInfosOut, uint32_t* actualNumberOfTargetInfos) = 0;
    // The debug interface of the target with that id, or null.
    virtual QEDI* GetTarget(uint32_t id) = 0;
};

class QEDIBroker : public CAInterface
{
public:
    static if_name_t IFNAME() { return "eslapi.QEDIBroker2"; }
    static if_rev_t IFREVISION() { return 0; }

    // Forgets every callback object and every selection.
    virtual void Release() = 0;
    virtual QEDIReturn_t GetSimulationFactories(uint32_t startIndex, uint32_t desiredNumberOfFactories,
                                                QEDISimulationFactory** factoryList,
                                                uint32_t* actualNumberOfFactories) = 0;
    virtual QEDIReturn_t GetSimulationInfos(uint32_t startIndex, uint32_t desiredNumberOfSimulationInfos,
                                            QEDISimulationDesc_t* simulationInfoList,
                                            uint32_t* actualNumberOfSimulationInfos) = 0;
    // The simulation of that id, or null. The three enable flags come with
    // a debugger's selection; this system's simulation does not use them.
    virtual QEDISimulation* SelectSimulation(uint32_t simulationId, QEDIErrorCallback* errorCallback,
                                             QEDISimulationCallback* simulationCallback,
                                             const bool enableFlags[3]) = 0;
};

} // namespace eslapi
