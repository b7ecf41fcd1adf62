// Port classes of the bus protocols: bus and device ports, bus-slave,
// mapper and router control, and transaction masters.
#pragma once

#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/Port.h"
#include "pv/Transaction.h"
#include "pv/BusTypes.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class protocol_PVBus
{
public:
    virtual ~protocol_PVBus() {}
    virtual pv::Tx_Result read(pv::ReadTransaction a1) = 0;
    virtual pv::Tx_Result write(pv::WriteTransaction a1) = 0;
    virtual pv::Tx_Result debugRead(pv::ReadTransaction a1) = 0;
    virtual pv::Tx_Result debugWrite(pv::WriteTransaction a1) = 0;
    virtual void busMapChanged(uint64_t a1, uint64_t a2) = 0;
    virtual void discoverDownstreamChildDVMNodes(DVM::DownstreamVisitor* a1) = 0;
    virtual void discoverUpstreamParentDVMNodes(DVM::UpstreamVisitor* a1) = 0;
    virtual void aceSnoopRequest(ACE::SnoopRequest* a1) = 0;
    virtual void debugACESnoopRequest(ACE::SnoopRequest* a1) = 0;
    virtual pv::Tx_Result doReadAccess(pv::DownstreamRequest<pv::AccessRead>* a1) = 0;
    virtual pv::Tx_Result doWriteAccess(pv::DownstreamRequest<pv::AccessWrite>* a1) = 0;
};

class protocol_PVDevice
{
public:
    virtual ~protocol_PVDevice() {}
    virtual pv::Tx_Result read(pv::ReadTransaction a1) = 0;
    virtual pv::Tx_Result write(pv::WriteTransaction a1) = 0;
    virtual pv::Tx_Result debugRead(pv::ReadTransaction a1) = 0;
    virtual pv::Tx_Result debugWrite(pv::WriteTransaction a1) = 0;
};

class protocol_PVBusSlaveControl
{
public:
    virtual ~protocol_PVBusSlaveControl() {}
    virtual void setFillPattern(unsigned int a1, unsigned int a2) = 0;
    virtual void setAccess(uint64_t a1, uint64_t a2, pv::accessType a3, pv::accessMode a4) = 0;
    virtual const unsigned char* getReadStorage(uint64_t a1, uint64_t* a2) = 0;
    virtual unsigned char* getWriteStorage(uint64_t a1, uint64_t* a2) = 0;
    virtual unsigned int getRegionIterHandle() = 0;
    virtual bool getNextRegionInfo(unsigned int a1, pv::PVBusSlaveRegionInfo* a2) = 0;
    virtual void closeRegionIterHandle(unsigned int a1) = 0;
    virtual void provideReadStorage(uint64_t a1, uint64_t a2, const unsigned char* a3) = 0;
    virtual void provideReadStorageEx(uint64_t a1, uint64_t a2, const unsigned char* a3, double a4) = 0;
    virtual void provideWriteStorage(uint64_t a1, uint64_t a2, unsigned char* a3) = 0;
    virtual void provideWriteStorageEx(uint64_t a1, uint64_t a2, unsigned char* a3, double a4) = 0;
    virtual void provideReadWriteStorage(uint64_t a1, uint64_t a2, unsigned char* a3) = 0;
    virtual void provideReadWriteStorageEx(uint64_t a1, uint64_t a2, unsigned char* a3, double a4, double a5) = 0;
    virtual void configure(pv::slave_config_t* a1) = 0;
    virtual void reset() = 0;
};

class protocol_PVBusMapperControl
{
public:
    virtual ~protocol_PVBusMapperControl() {}
    virtual unsigned int remap(pv::RemapRequest& a1) = 0;
    virtual void allBusMapChanging() = 0;
    virtual DVM::error_response_t handleDownstreamDVMMessageFromUpstream(unsigned int a1, void* a2, DVM::Message* a3) = 0;
    virtual DVM::error_response_t handleUpstreamDVMMessageFromDownstream(unsigned int a1, void* a2, DVM::Message* a3) = 0;
    virtual bool getDVMNodesCanSendTo(std::vector<pv::DVMNodeRecord>& a1, std::vector<pv::DVMNodeRecord>& a2) = 0;
    virtual void* getMyArcIdentifier() = 0;
    virtual void printDVMNodes(std::ostream& a1, const std::string& a2) = 0;
    virtual void handleSnoopRequest(ACE::SnoopRequest* a1, bool a2) = 0;
    virtual void injectSnoopRequest(ACE::SnoopRequest* a1, bool a2) = 0;
    virtual void reset() = 0;
};

class protocol_PVBusRouterControl
{
public:
    virtual ~protocol_PVBusRouterControl() {}
    virtual unsigned int filter(const pv::TransactionAttributes* a1, uint64_t a2, bool a3) = 0;
};

class protocol_PVTransactionMaster
{
public:
    virtual ~protocol_PVTransactionMaster() {}
    virtual pv::TransactionGenerator* createTransactionGenerator() = 0;
    virtual pv::StreamingTransactionGenerator* createStreamingTransactionGenerator() = 0;
    virtual pv::RandomContextTransactionGenerator* createRandomContextTransactionGenerator() = 0;
    virtual void reset() = 0;
};

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class PVBus_89;

class protocol_PVBus__Implementation : public protocol_PVBus
{
public:
    explicit protocol_PVBus__Implementation(PVBus_89* port) : port(port) {}
    pv::Tx_Result read(pv::ReadTransaction a1) override;
    pv::Tx_Result write(pv::WriteTransaction a1) override;
    pv::Tx_Result debugRead(pv::ReadTransaction a1) override;
    pv::Tx_Result debugWrite(pv::WriteTransaction a1) override;
    void busMapChanged(uint64_t a1, uint64_t a2) override;
    void discoverDownstreamChildDVMNodes(DVM::DownstreamVisitor* a1) override;
    void discoverUpstreamParentDVMNodes(DVM::UpstreamVisitor* a1) override;
    void aceSnoopRequest(ACE::SnoopRequest* a1) override;
    void debugACESnoopRequest(ACE::SnoopRequest* a1) override;
    pv::Tx_Result doReadAccess(pv::DownstreamRequest<pv::AccessRead>* a1) override;
    pv::Tx_Result doWriteAccess(pv::DownstreamRequest<pv::AccessWrite>* a1) override;

private:
    PVBus_89* port;
};

class PVBus_89 : public kq::Port
{
public:
    kq::SlaveConnector<pv::Tx_Result(pv::ReadTransaction)> read;
    kq::SlaveConnector<pv::Tx_Result(pv::WriteTransaction)> write;
    kq::SlaveConnector<pv::Tx_Result(pv::ReadTransaction)> debugRead;
    kq::SlaveConnector<pv::Tx_Result(pv::WriteTransaction)> debugWrite;
    kq::MasterConnector<void(uint64_t, uint64_t)> busMapChanged;
    kq::SlaveConnector<void(DVM::DownstreamVisitor*)> discoverDownstreamChildDVMNodes;
    kq::MasterConnector<void(DVM::UpstreamVisitor*)> discoverUpstreamParentDVMNodes;
    kq::MasterConnector<void(ACE::SnoopRequest*)> aceSnoopRequest;
    kq::MasterConnector<void(ACE::SnoopRequest*)> debugACESnoopRequest;
    kq::SlaveConnector<pv::Tx_Result(pv::DownstreamRequest<pv::AccessRead>*)> doReadAccess;
    kq::SlaveConnector<pv::Tx_Result(pv::DownstreamRequest<pv::AccessWrite>*)> doWriteAccess;
    protocol_PVBus__Implementation protocol{this};

    PVBus_89()
    {
        addBehaviour("read", &read);
        addBehaviour("write", &write);
        addBehaviour("debugRead", &debugRead);
        addBehaviour("debugWrite", &debugWrite);
        addBehaviour("busMapChanged", &busMapChanged);
        addBehaviour("discoverDownstreamChildDVMNodes", &discoverDownstreamChildDVMNodes);
        addBehaviour("discoverUpstreamParentDVMNodes", &discoverUpstreamParentDVMNodes);
        addBehaviour("aceSnoopRequest", &aceSnoopRequest);
        addBehaviour("debugACESnoopRequest", &debugACESnoopRequest);
        addBehaviour("doReadAccess", &doReadAccess);
        addBehaviour("doWriteAccess", &doWriteAccess);
        setProtocolId("ZORV::pv.PVBus");
    }
};

inline pv::Tx_Result protocol_PVBus__Implementation::read(pv::ReadTransaction a1)
{
    return port->read(a1);
}

inline pv::Tx_Result protocol_PVBus__Implementation::write(pv::WriteTransaction a1)
{
    return port->write(a1);
}

inline pv::Tx_Result protocol_PVBus__Implementation::debugRead(pv::ReadTransaction a1)
{
    return port->debugRead(a1);
}

inline pv::Tx_Result protocol_PVBus__Implementation::debugWrite(pv::WriteTransaction a1)
{
    return port->debugWrite(a1);
}

inline void protocol_PVBus__Implementation::busMapChanged(uint64_t a1, uint64_t a2)
{
    port->busMapChanged(a1, a2);
}

inline void protocol_PVBus__Implementation::discoverDownstreamChildDVMNodes(DVM::DownstreamVisitor* a1)
{
    port->discoverDownstreamChildDVMNodes(a1);
}

inline void protocol_PVBus__Implementation::discoverUpstreamParentDVMNodes(DVM::UpstreamVisitor* a1)
{
    port->discoverUpstreamParentDVMNodes(a1);
}

inline void protocol_PVBus__Implementation::aceSnoopRequest(ACE::SnoopRequest* a1)
{
    port->aceSnoopRequest(a1);
}

inline void protocol_PVBus__Implementation::debugACESnoopRequest(ACE::SnoopRequest* a1)
{
    port->debugACESnoopRequest(a1);
}

inline pv::Tx_Result protocol_PVBus__Implementation::doReadAccess(pv::DownstreamRequest<pv::AccessRead>* a1)
{
    return port->doReadAccess(a1);
}

inline pv::Tx_Result protocol_PVBus__Implementation::doWriteAccess(pv::DownstreamRequest<pv::AccessWrite>* a1)
{
    return port->doWriteAccess(a1);
}

class PVDevice_89;

class protocol_PVDevice__Implementation : public protocol_PVDevice
{
public:
    explicit protocol_PVDevice__Implementation(PVDevice_89* port) : port(port) {}
    pv::Tx_Result read(pv::ReadTransaction a1) override;
    pv::Tx_Result write(pv::WriteTransaction a1) override;
    pv::Tx_Result debugRead(pv::ReadTransaction a1) override;
    pv::Tx_Result debugWrite(pv::WriteTransaction a1) override;

private:
    PVDevice_89* port;
};

class PVDevice_89 : public kq::Port
{
public:
    kq::SlaveConnector<pv::Tx_Result(pv::ReadTransaction)> read;
    kq::SlaveConnector<pv::Tx_Result(pv::WriteTransaction)> write;
    kq::SlaveConnector<pv::Tx_Result(pv::ReadTransaction)> debugRead;
    kq::SlaveConnector<pv::Tx_Result(pv::WriteTransaction)> debugWrite;
    protocol_PVDevice__Implementation protocol{this};

    PVDevice_89()
    {
        addBehaviour("read", &read);
        addBehaviour("write", &write);
        addBehaviour("debugRead", &debugRead);
        addBehaviour("debugWrite", &debugWrite);
        setProtocolId("ZORV::pv.PVDevice");
    }
};

inline pv::Tx_Result protocol_PVDevice__Implementation::read(pv::ReadTransaction a1)
{
    return port->read(a1);
}

inline pv::Tx_Result protocol_PVDevice__Implementation::write(pv::WriteTransaction a1)
{
    return port->write(a1);
}

inline pv::Tx_Result protocol_PVDevice__Implementation::debugRead(pv::ReadTransaction a1)
{
    return port->debugRead(a1);
}

inline pv::Tx_Result protocol_PVDevice__Implementation::debugWrite(pv::WriteTransaction a1)
{
    return port->debugWrite(a1);
}

class PVBusSlaveControl_89;

class protocol_PVBusSlaveControl__Implementation : public protocol_PVBusSlaveControl
{
public:
    explicit protocol_PVBusSlaveControl__Implementation(PVBusSlaveControl_89* port) : port(port) {}
    void setFillPattern(unsigned int a1, unsigned int a2) override;
    void setAccess(uint64_t a1, uint64_t a2, pv::accessType a3, pv::accessMode a4) override;
    const unsigned char* getReadStorage(uint64_t a1, uint64_t* a2) override;
    unsigned char* getWriteStorage(uint64_t a1, uint64_t* a2) override;
    unsigned int getRegionIterHandle() override;
    bool getNextRegionInfo(unsigned int a1, pv::PVBusSlaveRegionInfo* a2) override;
    void closeRegionIterHandle(unsigned int a1) override;
    void provideReadStorage(uint64_t a1, uint64_t a2, const unsigned char* a3) override;
    void provideReadStorageEx(uint64_t a1, uint64_t a2, const unsigned char* a3, double a4) override;
    void provideWriteStorage(uint64_t a1, uint64_t a2, unsigned char* a3) override;
    void provideWriteStorageEx(uint64_t a1, uint64_t a2, unsigned char* a3, double a4) override;
    void provideReadWriteStorage(uint64_t a1, uint64_t a2, unsigned char* a3) override;
    void provideReadWriteStorageEx(uint64_t a1, uint64_t a2, unsigned char* a3, double a4, double a5) override;
    void configure(pv::slave_config_t* a1) override;
    void reset() override;

private:
    PVBusSlaveControl_89* port;
};

class PVBusSlaveControl_89 : public kq::Port
{
public:
    kq::SlaveConnector<void(unsigned int, unsigned int)> setFillPattern;
    kq::SlaveConnector<void(uint64_t, uint64_t, pv::accessType, pv::accessMode)> setAccess;
    kq::SlaveConnector<const unsigned char*(uint64_t, uint64_t*)> getReadStorage;
    kq::SlaveConnector<unsigned char*(uint64_t, uint64_t*)> getWriteStorage;
    kq::SlaveConnector<unsigned int()> getRegionIterHandle;
    kq::SlaveConnector<bool(unsigned int, pv::PVBusSlaveRegionInfo*)> getNextRegionInfo;
    kq::SlaveConnector<void(unsigned int)> closeRegionIterHandle;
    kq::SlaveConnector<void(uint64_t, uint64_t, const unsigned char*)> provideReadStorage;
    kq::SlaveConnector<void(uint64_t, uint64_t, const unsigned char*, double)> provideReadStorageEx;
    kq::SlaveConnector<void(uint64_t, uint64_t, unsigned char*)> provideWriteStorage;
    kq::SlaveConnector<void(uint64_t, uint64_t, unsigned char*, double)> provideWriteStorageEx;
    kq::SlaveConnector<void(uint64_t, uint64_t, unsigned char*)> provideReadWriteStorage;
    kq::SlaveConnector<void(uint64_t, uint64_t, unsigned char*, double, double)> provideReadWriteStorageEx;
    kq::SlaveConnector<void(pv::slave_config_t*)> configure;
    kq::SlaveConnector<void()> reset;
    protocol_PVBusSlaveControl__Implementation protocol{this};

    PVBusSlaveControl_89()
    {
        addBehaviour("setFillPattern", &setFillPattern);
        addBehaviour("setAccess", &setAccess);
        addBehaviour("getReadStorage", &getReadStorage);
        addBehaviour("getWriteStorage", &getWriteStorage);
        addBehaviour("getRegionIterHandle", &getRegionIterHandle);
        addBehaviour("getNextRegionInfo", &getNextRegionInfo);
        addBehaviour("closeRegionIterHandle", &closeRegionIterHandle);
        addBehaviour("provideReadStorage", &provideReadStorage);
        addBehaviour("provideReadStorageEx", &provideReadStorageEx);
        addBehaviour("provideWriteStorage", &provideWriteStorage);
        addBehaviour("provideWriteStorageEx", &provideWriteStorageEx);
        addBehaviour("provideReadWriteStorage", &provideReadWriteStorage);
        addBehaviour("provideReadWriteStorageEx", &provideReadWriteStorageEx);
        addBehaviour("configure", &configure);
        addBehaviour("reset", &reset);
        provideReadStorage.addDefaultBinding(kq::makeBinding<&PVBusSlaveControl_89::provideReadStorageDefault>(this));
        provideWriteStorage.addDefaultBinding(kq::makeBinding<&PVBusSlaveControl_89::provideWriteStorageDefault>(this));
        provideReadWriteStorage.addDefaultBinding(kq::makeBinding<&PVBusSlaveControl_89::provideReadWriteStorageDefault>(this));
    }

private:
    void provideReadStorageDefault(uint64_t a1, uint64_t a2, const unsigned char* a3)
    {
        provideReadStorageEx(a1, a2, a3, 0.0);
    }
    void provideWriteStorageDefault(uint64_t a1, uint64_t a2, unsigned char* a3)
    {
        provideWriteStorageEx(a1, a2, a3, 0.0);
    }
    void provideReadWriteStorageDefault(uint64_t a1, uint64_t a2, unsigned char* a3)
    {
        provideReadWriteStorageEx(a1, a2, a3, 0.0, 0.0);
    }
};

inline void protocol_PVBusSlaveControl__Implementation::setFillPattern(unsigned int a1, unsigned int a2)
{
    port->setFillPattern(a1, a2);
}

inline void protocol_PVBusSlaveControl__Implementation::setAccess(uint64_t a1, uint64_t a2, pv::accessType a3, pv::accessMode a4)
{
    port->setAccess(a1, a2, a3, a4);
}

inline const unsigned char* protocol_PVBusSlaveControl__Implementation::getReadStorage(uint64_t a1, uint64_t* a2)
{
    return port->getReadStorage(a1, a2);
}

inline unsigned char* protocol_PVBusSlaveControl__Implementation::getWriteStorage(uint64_t a1, uint64_t* a2)
{
    return port->getWriteStorage(a1, a2);
}

inline unsigned int protocol_PVBusSlaveControl__Implementation::getRegionIterHandle()
{
    return port->getRegionIterHandle();
}

inline bool protocol_PVBusSlaveControl__Implementation::getNextRegionInfo(unsigned int a1, pv::PVBusSlaveRegionInfo* a2)
{
    return port->getNextRegionInfo(a1, a2);
}

inline void protocol_PVBusSlaveControl__Implementation::closeRegionIterHandle(unsigned int a1)
{
    port->closeRegionIterHandle(a1);
}

inline void protocol_PVBusSlaveControl__Implementation::provideReadStorage(uint64_t a1, uint64_t a2, const unsigned char* a3)
{
    port->provideReadStorage(a1, a2, a3);
}

inline void protocol_PVBusSlaveControl__Implementation::provideReadStorageEx(uint64_t a1, uint64_t a2, const unsigned char* a3, double a4)
{
    port->provideReadStorageEx(a1, a2, a3, a4);
}

inline void protocol_PVBusSlaveControl__Implementation::provideWriteStorage(uint64_t a1, uint64_t a2, unsigned char* a3)
{
    port->provideWriteStorage(a1, a2, a3);
}

inline void protocol_PVBusSlaveControl__Implementation::provideWriteStorageEx(uint64_t a1, uint64_t a2, unsigned char* a3, double a4)
{
    port->provideWriteStorageEx(a1, a2, a3, a4);
}

inline void protocol_PVBusSlaveControl__Implementation::provideReadWriteStorage(uint64_t a1, uint64_t a2, unsigned char* a3)
{
    port->provideReadWriteStorage(a1, a2, a3);
}

inline void protocol_PVBusSlaveControl__Implementation::provideReadWriteStorageEx(uint64_t a1, uint64_t a2, unsigned char* a3, double a4, double a5)
{
    port->provideReadWriteStorageEx(a1, a2, a3, a4, a5);
}

inline void protocol_PVBusSlaveControl__Implementation::configure(pv::slave_config_t* a1)
{
    port->configure(a1);
}

inline void protocol_PVBusSlaveControl__Implementation::reset()
{
    port->reset();
}

class PVBusMapperControl_89;

class protocol_PVBusMapperControl__Implementation : public protocol_PVBusMapperControl
{
public:
    explicit protocol_PVBusMapperControl__Implementation(PVBusMapperControl_89* port) : port(port) {}
    unsigned int remap(pv::RemapRequest& a1) override;
    void allBusMapChanging() override;
    DVM::error_response_t handleDownstreamDVMMessageFromUpstream(unsigned int a1, void* a2, DVM::Message* a3) override;
    DVM::error_response_t handleUpstreamDVMMessageFromDownstream(unsigned int a1, void* a2, DVM::Message* a3) override;
    bool getDVMNodesCanSendTo(std::vector<pv::DVMNodeRecord>& a1, std::vector<pv::DVMNodeRecord>& a2) override;
    void* getMyArcIdentifier() override;
    void printDVMNodes(std::ostream& a1, const std::string& a2) override;
    void handleSnoopRequest(ACE::SnoopRequest* a1, bool a2) override;
    void injectSnoopRequest(ACE::SnoopRequest* a1, bool a2) override;
    void reset() override;

private:
    PVBusMapperControl_89* port;
};

class PVBusMapperControl_89 : public kq::Port
{
public:
    kq::SlaveConnector<unsigned int(pv::RemapRequest&)> remap;
    kq::MasterConnector<void()> allBusMapChanging;
    kq::SlaveConnector<DVM::error_response_t(unsigned int, void*, DVM::Message*)> handleDownstreamDVMMessageFromUpstream;
    kq::SlaveConnector<DVM::error_response_t(unsigned int, void*, DVM::Message*)> handleUpstreamDVMMessageFromDownstream;
    kq::MasterConnector<bool(std::vector<pv::DVMNodeRecord>&, std::vector<pv::DVMNodeRecord>&)> getDVMNodesCanSendTo;
    kq::MasterConnector<void*()> getMyArcIdentifier;
    kq::MasterConnector<void(std::ostream&, const std::string&)> printDVMNodes;
    kq::SlaveConnector<void(ACE::SnoopRequest*, bool)> handleSnoopRequest;
    kq::MasterConnector<void(ACE::SnoopRequest*, bool)> injectSnoopRequest;
    kq::MasterConnector<void()> reset;
    protocol_PVBusMapperControl__Implementation protocol{this};

    PVBusMapperControl_89()
    {
        addBehaviour("remap", &remap);
        addBehaviour("allBusMapChanging", &allBusMapChanging);
        addBehaviour("handleDownstreamDVMMessageFromUpstream", &handleDownstreamDVMMessageFromUpstream);
        addBehaviour("handleUpstreamDVMMessageFromDownstream", &handleUpstreamDVMMessageFromDownstream);
        addBehaviour("getDVMNodesCanSendTo", &getDVMNodesCanSendTo);
        addBehaviour("getMyArcIdentifier", &getMyArcIdentifier);
        addBehaviour("printDVMNodes", &printDVMNodes);
        addBehaviour("handleSnoopRequest", &handleSnoopRequest);
        addBehaviour("injectSnoopRequest", &injectSnoopRequest);
        addBehaviour("reset", &reset);
    }
};

inline unsigned int protocol_PVBusMapperControl__Implementation::remap(pv::RemapRequest& a1)
{
    return port->remap(a1);
}

inline void protocol_PVBusMapperControl__Implementation::allBusMapChanging()
{
    port->allBusMapChanging();
}

inline DVM::error_response_t protocol_PVBusMapperControl__Implementation::handleDownstreamDVMMessageFromUpstream(unsigned int a1, void* a2, DVM::Message* a3)
{
    return port->handleDownstreamDVMMessageFromUpstream(a1, a2, a3);
}

inline DVM::error_response_t protocol_PVBusMapperControl__Implementation::handleUpstreamDVMMessageFromDownstream(unsigned int a1, void* a2, DVM::Message* a3)
{
    return port->handleUpstreamDVMMessageFromDownstream(a1, a2, a3);
}

inline bool protocol_PVBusMapperControl__Implementation::getDVMNodesCanSendTo(std::vector<pv::DVMNodeRecord>& a1, std::vector<pv::DVMNodeRecord>& a2)
{
    return port->getDVMNodesCanSendTo(a1, a2);
}

inline void* protocol_PVBusMapperControl__Implementation::getMyArcIdentifier()
{
    return port->getMyArcIdentifier();
}

inline void protocol_PVBusMapperControl__Implementation::printDVMNodes(std::ostream& a1, const std::string& a2)
{
    port->printDVMNodes(a1, a2);
}

inline void protocol_PVBusMapperControl__Implementation::handleSnoopRequest(ACE::SnoopRequest* a1, bool a2)
{
    port->handleSnoopRequest(a1, a2);
}

inline void protocol_PVBusMapperControl__Implementation::injectSnoopRequest(ACE::SnoopRequest* a1, bool a2)
{
    port->injectSnoopRequest(a1, a2);
}

inline void protocol_PVBusMapperControl__Implementation::reset()
{
    port->reset();
}

class PVBusRouterControl_89;

class protocol_PVBusRouterControl__Implementation : public protocol_PVBusRouterControl
{
public:
    explicit protocol_PVBusRouterControl__Implementation(PVBusRouterControl_89* port) : port(port) {}
    unsigned int filter(const pv::TransactionAttributes* a1, uint64_t a2, bool a3) override;

private:
    PVBusRouterControl_89* port;
};

class PVBusRouterControl_89 : public kq::Port
{
public:
    kq::SlaveConnector<unsigned int(const pv::TransactionAttributes*, uint64_t, bool)> filter;
    protocol_PVBusRouterControl__Implementation protocol{this};

    PVBusRouterControl_89()
    {
        addBehaviour("filter", &filter);
    }
};

inline unsigned int protocol_PVBusRouterControl__Implementation::filter(const pv::TransactionAttributes* a1, uint64_t a2, bool a3)
{
    return port->filter(a1, a2, a3);
}

class PVTransactionMaster_89;

class protocol_PVTransactionMaster__Implementation : public protocol_PVTransactionMaster
{
public:
    explicit protocol_PVTransactionMaster__Implementation(PVTransactionMaster_89* port) : port(port) {}
    pv::TransactionGenerator* createTransactionGenerator() override;
    pv::StreamingTransactionGenerator* createStreamingTransactionGenerator() override;
    pv::RandomContextTransactionGenerator* createRandomContextTransactionGenerator() override;
    void reset() override;

private:
    PVTransactionMaster_89* port;
};

class PVTransactionMaster_89 : public kq::Port
{
public:
    kq::SlaveConnector<pv::TransactionGenerator*()> createTransactionGenerator;
    kq::SlaveConnector<pv::StreamingTransactionGenerator*()> createStreamingTransactionGenerator;
    kq::SlaveConnector<pv::RandomContextTransactionGenerator*()> createRandomContextTransactionGenerator;
    kq::SlaveConnector<void()> reset;
    protocol_PVTransactionMaster__Implementation protocol{this};

    PVTransactionMaster_89()
    {
        addBehaviour("createTransactionGenerator", &createTransactionGenerator);
        addBehaviour("createStreamingTransactionGenerator", &createStreamingTransactionGenerator);
        addBehaviour("createRandomContextTransactionGenerator", &createRandomContextTransactionGenerator);
        addBehaviour("reset", &reset);
    }
};

inline pv::TransactionGenerator* protocol_PVTransactionMaster__Implementation::createTransactionGenerator()
{
    return port->createTransactionGenerator();
}

inline pv::StreamingTransactionGenerator* protocol_PVTransactionMaster__Implementation::createStreamingTransactionGenerator()
{
    return port->createStreamingTransactionGenerator();
}

inline pv::RandomContextTransactionGenerator* protocol_PVTransactionMaster__Implementation::createRandomContextTransactionGenerator()
{
    return port->createRandomContextTransactionGenerator();
}

inline void protocol_PVTransactionMaster__Implementation::reset()
{
    port->reset();
}
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

namespace pv {

// The bus slave's "control" port: the behaviours of PVBusSlaveControl_89 without its protocol object and defaults.
class BusSlaveControl : public kq::Port
{
public:
    kq::SlaveConnector<void(unsigned int, unsigned int)> setFillPattern;
    kq::SlaveConnector<void(uint64_t, uint64_t, pv::accessType, pv::accessMode)> setAccess;
    kq::SlaveConnector<const unsigned char*(uint64_t, uint64_t*)> getReadStorage;
    kq::SlaveConnector<unsigned char*(uint64_t, uint64_t*)> getWriteStorage;
    kq::SlaveConnector<unsigned int()> getRegionIterHandle;
    kq::SlaveConnector<bool(unsigned int, pv::PVBusSlaveRegionInfo*)> getNextRegionInfo;
    kq::SlaveConnector<void(unsigned int)> closeRegionIterHandle;
    kq::SlaveConnector<void(uint64_t, uint64_t, const unsigned char*)> provideReadStorage;
    kq::SlaveConnector<void(uint64_t, uint64_t, const unsigned char*, double)> provideReadStorageEx;
    kq::SlaveConnector<void(uint64_t, uint64_t, unsigned char*)> provideWriteStorage;
    kq::SlaveConnector<void(uint64_t, uint64_t, unsigned char*, double)> provideWriteStorageEx;
    kq::SlaveConnector<void(uint64_t, uint64_t, unsigned char*)> provideReadWriteStorage;
    kq::SlaveConnector<void(uint64_t, uint64_t, unsigned char*, double, double)> provideReadWriteStorageEx;
    kq::SlaveConnector<void(pv::slave_config_t*)> configure;
    kq::SlaveConnector<void()> reset;

    BusSlaveControl()
    {
        addBehaviour("setFillPattern", &setFillPattern);
        addBehaviour("setAccess", &setAccess);
        addBehaviour("getReadStorage", &getReadStorage);
        addBehaviour("getWriteStorage", &getWriteStorage);
        addBehaviour("getRegionIterHandle", &getRegionIterHandle);
        addBehaviour("getNextRegionInfo", &getNextRegionInfo);
        addBehaviour("closeRegionIterHandle", &closeRegionIterHandle);
        addBehaviour("provideReadStorage", &provideReadStorage);
        addBehaviour("provideReadStorageEx", &provideReadStorageEx);
        addBehaviour("provideWriteStorage", &provideWriteStorage);
        addBehaviour("provideWriteStorageEx", &provideWriteStorageEx);
        addBehaviour("provideReadWriteStorage", &provideReadWriteStorage);
        addBehaviour("provideReadWriteStorageEx", &provideReadWriteStorageEx);
        addBehaviour("configure", &configure);
        addBehaviour("reset", &reset);
    }
};
} // namespace pv
