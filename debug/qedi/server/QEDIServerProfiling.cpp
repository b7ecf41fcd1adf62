// The profiling calls of a request server: each goes to the target's
// profiling interface, when it offers one, with the records the message
// carries, and its results go back as the target leaves them.
#include "debug/qedi/server/QEDIServer.h"
#include "debug/qedi/server/QEDIServerBuffers.h"

namespace eslapi {

namespace {

enum ProfilingCall : uint32_t
{
    OXDI_PROFILE_SETUP = 32,
    OXDI_PROFILE_CONTROL = 33,
    OXDI_PROFILE_TRACECONTROL = 34,
    OXDI_PROFILE_GETEXECUTION = 35,
    OXDI_PROFILE_GETMEMORY = 36,
    OXDI_PROFILE_GETTRACE = 37,
    OXDI_PROFILE_GET_REG_ACCESSES = 119,
    OXDI_PROFILE_SET_REG_ACCESSES = 120,
    OXDI_PROFILE_GET_MEM_ACCESSES = 121,
    OXDI_PROFILE_SET_MEM_ACCESSES = 122,
    OXDI_PROFILE_GET_ADDR_EXECUTION_FREQUENCY = 123,
    OXDI_PROFILE_SET_ADDR_EXECUTION_FREQUENCY = 124,
    OXDI_PROFILE_INIT_INSTRUCTION_RESULT_ARRAY = 126,
    OXDI_PROFILE_GET_INSTRUCTION_EXECUTION_FREQUENCY = 127,
    OXDI_PROFILE_SET_INSTRUCTION_EXECUTION_FREQUENCY = 128,
    QEDI_QEDIRegisterProfileResourceAccess = 146,
    QEDIUnregisterProfileResourceAccess = 147,
    QEDIProfileRegisterCallBack = 148,
    QEDIProfileUnregisterCallBack = 149
};

// A count of records and the records, from the message. Each record takes
// at least leastBytes of it; a count beyond that is a lie.
template <class Record>
bool readRecords(WireReader& in, const QEDICallMarshaller& marshaller, size_t leastBytes,
                 std::vector<Record>& records)
{
    uint32_t count = in.u32();
    if (!in.ok() || (leastBytes > 0 ? count > in.remaining() / leastBytes : !fitsMessage(count, sizeof(Record)))) {
        in.fail();
        return false;
    }
    records.assign(count, Record());
    for (Record& record : records)
        marshaller.get(in, record);
    return in.ok();
}

template <class Record>
void writeRecords(WireWriter& out, const QEDICallMarshaller& marshaller, const std::vector<Record>& records,
                  uint32_t count)
{
    out.u32(count);
    for (uint32_t i = 0; i < count; ++i)
        marshaller.put(out, records[i]);
}

void writeAddresses(WireWriter& out, const QEDICallMarshaller& marshaller, const std::vector<uint64_t>& values,
                    uint32_t count)
{
    out.u32(count);
    for (uint32_t i = 0; i < count; ++i)
        marshaller.putAddr(out, values[i]);
}

} // namespace

QEDIServer::Outcome QEDIServer::serveProfiling(uint32_t number, WireReader& in, WireWriter& out)
{
    QEDIProfiling* const target = profiling;
    if (!target) {
        // Refused, with zeros in the other results.
        switch (number) {
        case OXDI_PROFILE_GETEXECUTION:
        case OXDI_PROFILE_GETMEMORY:
            out.u32(0);
            out.u32(0);
            break;
        case OXDI_GET_NUMBER_OF_INSTRUCTIONS:
            out.u32(0);
            if (peerVersion < QEDI_VERSION_7_0)
                return Outcome::Respond;
            break;
        case OXDI_PROFILE_SETUP:
        case OXDI_PROFILE_CONTROL:
        case OXDI_PROFILE_TRACECONTROL:
        case QEDI_QEDIRegisterProfileResourceAccess:
        case QEDIUnregisterProfileResourceAccess:
        case QEDIProfileRegisterCallBack:
        case QEDIProfileUnregisterCallBack:
            break;
        default:
            out.u32(0);
            break;
        }
        out.u32(QEDI_STATUS_CmdNotSupported);
        return Outcome::Respond;
    }

    const QEDICallMarshaller& codec = marshaller;
    const size_t addressBytes = peerVersion == QEDI_VERSION_2_0 ? 4 : 8;
    // Records that carry bytes only from 6.0 on.
    const size_t recordFrom6 = peerVersion >= QEDI_VERSION_6_0 ? 1 : 0;
    uint32_t status = QEDI_STATUS_OK;
    uint32_t actual = 0;
    uint32_t value = 0;
    // The count that ends the arguments, and as many zero-filled records for
    // the target to fill.
    uint32_t desired = 0;
    auto desiredRecords = [&](auto& records) {
        desired = in.u32();
        if (!in.ok())
            return Outcome::Malformed;
        return allocate(records, desired) ? Outcome::Respond : Outcome::Silent;
    };
    switch (number) {
    case OXDI_PROFILE_SETUP: {
        uint32_t control = in.u32();
        std::vector<QEDIProfileSetup_t> entries;
        if (!readRecords(in, codec, 12 + 2 * addressBytes, entries))
            return Outcome::Malformed;
        status = target->profileSetup(control, uint32_t(entries.size()), entries.data());
        break;
    }
    case OXDI_PROFILE_CONTROL: {
        uint32_t control = in.u32();
        if (!in.ok())
            return Outcome::Malformed;
        status = target->profileControl(control);
        break;
    }
    case OXDI_PROFILE_TRACECONTROL: {
        uint32_t first = in.u32();
        uint32_t second = in.u32();
        uint32_t third = in.u32();
        if (!in.ok())
            return Outcome::Malformed;
        status = target->profileTraceControl(first, second, third);
        break;
    }
    case OXDI_PROFILE_GETEXECUTION:
    case OXDI_PROFILE_GETMEMORY: {
        uint32_t asked = in.u32();
        std::vector<uint64_t> values;
        const Outcome ready = desiredRecords(values);
        if (ready != Outcome::Respond)
            return ready;
        status = number == OXDI_PROFILE_GETEXECUTION
                     ? target->profileGetExecution(&value, asked, desired, &actual, values.data())
                     : target->profileGetMemory(&value, asked, desired, &actual, values.data());
        actual = atMost(actual, desired);
        out.u32(value);
        out.u32(actual);
        for (uint32_t i = 0; i < actual; ++i)
            out.u64(values[i]);
        break;
    }
    case OXDI_PROFILE_GETTRACE: {
        uint32_t asked = in.u32();
        std::vector<QEDIProfileTraceEntry_t> entries;
        const Outcome ready = desiredRecords(entries);
        if (ready != Outcome::Respond)
            return ready;
        status = target->profileGetTrace(asked, desired, &actual, entries.data());
        writeRecords(out, codec, entries, atMost(actual, desired));
        break;
    }
    case OXDI_PROFILE_GET_REG_ACCESSES:
    case OXDI_PROFILE_SET_REG_ACCESSES: {
        uint32_t asked = in.u32();
        std::vector<QEDIProfileRegAccess_t> entries;
        if (!readRecords(in, codec, recordFrom6 * 20, entries))
            return Outcome::Malformed;
        const uint32_t count = uint32_t(entries.size());
        if (number == OXDI_PROFILE_SET_REG_ACCESSES) {
            status = target->setRegAccesses(asked, count, entries.data(), &value);
            out.u32(value);
            break;
        }
        status = target->getRegAccesses(asked, count, entries.data(), &actual);
        writeRecords(out, codec, entries, atMost(actual, count));
        break;
    }
    case OXDI_PROFILE_GET_MEM_ACCESSES: {
        QEDIAddrComplete_t address;
        codec.get(in, address);
        std::vector<QEDIProfileMemAccess_t> entries;
        const Outcome ready = desiredRecords(entries);
        if (ready != Outcome::Respond)
            return ready;
        status = target->getMemAccesses(address, desired, entries.data(), &actual);
        writeRecords(out, codec, entries, atMost(actual, desired));
        break;
    }
    case OXDI_PROFILE_SET_MEM_ACCESSES: {
        QEDIAddrComplete_t address;
        codec.get(in, address);
        std::vector<QEDIProfileMemAccess_t> entries;
        if (!readRecords(in, codec, recordFrom6 * 24, entries))
            return Outcome::Malformed;
        status = target->setMemAccesses(address, uint32_t(entries.size()), entries.data(), &value);
        out.u32(value);
        break;
    }
    case OXDI_PROFILE_GET_ADDR_EXECUTION_FREQUENCY: {
        uint64_t address = codec.getAddr(in);
        std::vector<uint64_t> values;
        const Outcome ready = desiredRecords(values);
        if (ready != Outcome::Respond)
            return ready;
        status = target->getAddrExecutionFrequency(address, desired, values.data(), &actual);
        writeAddresses(out, codec, values, atMost(actual, desired));
        break;
    }
    case OXDI_PROFILE_SET_ADDR_EXECUTION_FREQUENCY: {
        uint64_t address = codec.getAddr(in);
        uint32_t count = in.u32();
        if (!in.ok() || count > in.remaining() / addressBytes)
            return Outcome::Malformed;
        std::vector<uint64_t> values(count);
        for (uint64_t& each : values)
            each = codec.getAddr(in);
        status = target->setAddrExecutionFrequency(address, count, values.data(), &value);
        out.u32(value);
        break;
    }
    case OXDI_GET_NUMBER_OF_INSTRUCTIONS:
        status = target->getNumberOfInstructions(&value);
        out.u32(value);
        if (peerVersion < QEDI_VERSION_7_0)
            return Outcome::Respond;
        break;
    case OXDI_PROFILE_INIT_INSTRUCTION_RESULT_ARRAY: {
        std::vector<QEDIProfileInstructionResult_t> entries;
        const Outcome ready = desiredRecords(entries);
        if (ready != Outcome::Respond)
            return ready;
        status = target->initInstructionResultArray(desired, entries.data(), &actual);
        writeRecords(out, codec, entries, atMost(actual, desired));
        break;
    }
    case OXDI_PROFILE_GET_INSTRUCTION_EXECUTION_FREQUENCY:
    case OXDI_PROFILE_SET_INSTRUCTION_EXECUTION_FREQUENCY: {
        // The instruction numbers travel only above 6.0.
        const bool numbered = peerVersion > QEDI_VERSION_6_0;
        const bool set = number == OXDI_PROFILE_SET_INSTRUCTION_EXECUTION_FREQUENCY;
        uint32_t count = in.u32();
        const size_t entryBytes = (numbered ? 4 : 0) + (set ? addressBytes : 0);
        std::vector<QEDIProfileInstructionResult_t> entries;
        if (!in.ok() || (entryBytes > 0 && count > in.remaining() / entryBytes))
            return Outcome::Malformed;
        if (!allocate(entries, count))
            return Outcome::Silent;
        for (QEDIProfileInstructionResult_t& entry : entries) {
            if (numbered)
                entry.instructionNumber = in.u32();
            if (set)
                entry.frequency = codec.getAddr(in);
        }
        if (!in.ok())
            return Outcome::Malformed;
        if (set) {
            status = target->setInstructionExecutionFrequency(count, entries.data(), &value);
            out.u32(value);
            break;
        }
        status = target->getInstructionExecutionFrequency(count, entries.data(), &actual);
        actual = atMost(actual, count);
        out.u32(actual);
        for (uint32_t i = 0; i < actual; ++i)
            codec.putAddr(out, entries[i].frequency);
        break;
    }
    case QEDI_QEDIRegisterProfileResourceAccess:
    case QEDIUnregisterProfileResourceAccess: {
        std::string resource = in.string();
        // Before 6.0 no access value travels: none is asked for.
        uint32_t access = number == QEDI_QEDIRegisterProfileResourceAccess ? codec.getU32From(in, QEDI_VERSION_6_0)
                                                                            : 0;
        if (!in.ok())
            return Outcome::Malformed;
        status = number == QEDI_QEDIRegisterProfileResourceAccess
                     ? target->registerProfileResourceAccess(resource.c_str(), access)
                     : target->unregisterProfileResourceAccess(resource.c_str());
        break;
    }
    default: { // QEDIProfileRegisterCallBack, QEDIProfileUnregisterCallBack
        QEDIProfilingCallbacks* facet = this;
        const bool add = number == QEDIProfileRegisterCallBack;
        status = add ? target->registerCallback(facet) : target->unregisterCallback(facet);
        if (status == QEDI_STATUS_OK)
            profilingCallbackRegistered = add;
        break;
    }
    }
    out.u32(status);
    return Outcome::Respond;
}

} // namespace eslapi
