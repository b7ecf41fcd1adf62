#include "tests/cache_coherency/CachingTestMaster.h"

#include "pv/BusSlave.h"

#include <cstring>

namespace cache_coherency_test {

using QXT_TKB2_Gardix_GX9_HJV_DUZ::ComponentType;

namespace {

// Outer-shareable write-back memory.
constexpr uint32_t kCoherent = 0x2FF;
// The core is master 0; exclusive monitors tell the two apart by this id.
constexpr uint32_t kMasterId = 1;
constexpr uint32_t kRegisterWindow = 0x1000;

enum Command : uint32_t
{
    Load = 1,
    Store = 2,
    WriteBackAll = 3
};

} // namespace

const ComponentType& CachingTestMaster::type()
{
    static const ComponentType master({"CachingTestMaster",
                                       "Other",
                                       "A bus master with a write-back cache, programmed through registers",
                                       "1.0",
                                       "1.0",
                                       "",
                                       false,
                                       {},
                                       {{"busslave", &pv::PVBusSlave_GetFactory}}});
    return master;
}

CachingTestMaster::CachingTestMaster(const char* name, scx::SimulationContext* context, const kq::Params& params)
    : GeneratedComponent(name, context, params, type()), busOwner(std::string(name) + "_bus", context)
{
    construct();
    pvbus_m.init(0, "pvbus_m", &busOwner, context, this, false);
    publishPort("pvbus_m", pvbus_m);
}

void CachingTestMaster::setSubInstanceParameters(uint32_t, kq::Params& subParams)
{
    subParams["size"].setUInt64(kRegisterWindow);
}

void CachingTestMaster::bindBehaviours()
{
    device.read.bind<&CachingTestMaster::registerRead>(this);
    device.write.bind<&CachingTestMaster::registerWrite>(this);
    device.debugRead.bind<&CachingTestMaster::registerRead>(this);
    device.debugWrite.bind<&CachingTestMaster::registerWrite>(this);
}

void CachingTestMaster::publishPorts()
{
    publishPort("pvbus_s", pvbus_s);
}

void CachingTestMaster::wirePorts()
{
    pvbus_s.connectTo(subInstancePort(0, "pvbus_s"));
    subInstancePort(0, "device").connectTo(device);
}

pv::Tx_Result CachingTestMaster::registerRead(pv::ReadTransaction transaction)
{
    switch (transaction.getAddress() & 0xFFC) {
    case 0x0: return transaction.setReturnData32(address);
    case 0x4: return transaction.setReturnData32(data);
    case 0xC: return transaction.setReturnData32(static_cast<uint32_t>(lines.size()));
    default: return transaction.setReturnData32(0);
    }
}

pv::Tx_Result CachingTestMaster::registerWrite(pv::WriteTransaction transaction)
{
    uint32_t value = transaction.getData32();
    switch (transaction.getAddress() & 0xFFC) {
    case 0x0:
        address = value;
        return pv::Tx_Result::OK;
    case 0x4:
        data = value;
        return pv::Tx_Result::OK;
    case 0x8:
        break;
    default:
        return pv::Tx_Result::OK;
    }
    uint64_t offset = address % kLine & ~3u;
    if (value == Load) {
        Line* line = fill(address, ACE::ReadShared);
        if (!line)
            return pv::Tx_Result::ABORT;
        std::memcpy(&data, line->data.data() + offset, 4);
    } else if (value == Store) {
        auto found = lines.find(address / kLine);
        if (found == lines.end() || !found->second.unique) {
            lines.erase(address / kLine);
            Line* line = fill(address, ACE::ReadUnique);
            if (!line)
                return pv::Tx_Result::ABORT;
            line->unique = true;
        }
        Line& line = lines[address / kLine];
        std::memcpy(line.data.data() + offset, &data, 4);
        line.dirty = true;
    } else if (value == WriteBackAll) {
        if (!writeBackAll())
            return pv::Tx_Result::ABORT;
    }
    return pv::Tx_Result::OK;
}

CachingTestMaster::Line* CachingTestMaster::fill(uint64_t at, ACE::ace_operation_t op)
{
    auto found = lines.find(at / kLine);
    if (found != lines.end())
        return &found->second;
    Line line;
    pv::TransactionAttributes attributes;
    attributes.flags = kCoherent;
    attributes.masterId = kMasterId;
    pv::pvbusmaster_t::access_descriptor_t descriptor;
    descriptor.log2ElementSize = 3;
    descriptor.data = line.data.data();
    descriptor.count = kLine / 8;
    pv::Tx_Result status;
    pvbus_m.read(status, attributes, op, at & ~uint64_t(kLine - 1), descriptor);
    if (!status.isOK())
        return nullptr;
    return &(lines[at / kLine] = line);
}

bool CachingTestMaster::writeBackAll()
{
    bool ok = true;
    for (auto& entry : lines) {
        if (!entry.second.dirty)
            continue;
        pv::TransactionAttributes attributes;
        attributes.flags = kCoherent;
        attributes.masterId = kMasterId;
        pv::pvbusmaster_t::access_descriptor_t descriptor;
        descriptor.log2ElementSize = 3;
        descriptor.data = entry.second.data.data();
        descriptor.count = kLine / 8;
        ACE::ace_operation_t op = ACE::WriteBack;
        pv::Tx_Result status;
        pvbus_m.write(status, attributes, op, entry.first * kLine, descriptor);
        ok = ok && status.isOK();
    }
    lines.clear();
    return ok;
}

void CachingTestMaster::aceSnoopRequest(uint32_t, ACE::SnoopRequest* snoop, void*)
{
    uint64_t at = snoop->start & 0x00FFFFFFFFFFFFFFull;
    auto found = lines.find(at / kLine);
    if (found == lines.end())
        return;
    Line& line = found->second;
    if (snoop->data && snoop->op != ACE::MakeInvalid) {
        std::memcpy(snoop->data, line.data.data() + (at % kLine), snoop->end - snoop->start + 1);
        snoop->addFlags(ACE::SnoopRequest::DataTransfer);
    }
    switch (snoop->op) {
    case ACE::DebugRead:
        snoop->addFlags(ACE::SnoopRequest::IsShared);
        break;
    case ACE::ReadOnce:
        // A copy another master has read is no longer this master's alone:
        // its next store asks the interconnect for the line again, which
        // ends the reader's exclusive reservation.
    case ACE::ReadClean:
    case ACE::ReadShared:
    case ACE::ReadNotSharedDirty:
        // The line stays, shared; its dirty data stays with it.
        line.unique = false;
        snoop->addFlags(ACE::SnoopRequest::IsShared);
        break;
    case ACE::CleanShared:
        if (line.dirty)
            snoop->addFlags(ACE::SnoopRequest::PassDirty);
        line.dirty = false;
        snoop->addFlags(ACE::SnoopRequest::IsShared);
        break;
    default:
        if (line.dirty)
            snoop->addFlags(ACE::SnoopRequest::PassDirty);
        lines.erase(found);
        break;
    }
}

void CachingTestMaster::debugACESnoopRequest(uint32_t port, ACE::SnoopRequest* snoop, void* passedOn)
{
    if (snoop->op == ACE::DebugRead)
        aceSnoopRequest(port, snoop, passedOn);
}

kq::ComponentFactory* CachingTestMaster_GetFactory()
{
    return QXT_TKB2_Gardix_GX9_HJV_DUZ::newGeneratedFactory<CachingTestMaster>();
}

} // namespace cache_coherency_test
