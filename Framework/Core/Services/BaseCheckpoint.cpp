#include "Framework/Core/Services/BaseCheckpoint.h"

#include "Framework/Core/Services/BinarySerialization.h"
#include "Framework/Core/Services/ComponentTrace.h"
#include "Framework/Core/Services/JSONReader.h"
#include "Framework/Core/Services/JSONSerialization.h"
#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/Services/JSONWriter.h"
#include "Framework/Core/Services/SnapshotStreamInterface.h"
#include "Framework/Core/eslapi/QEDI.h"
#include "Framework/Core/eslapi/StreamInterface.h"

#include <cstring>
#include <initializer_list>
#include <sstream>
#include <utility>

namespace cp {

const char kPreconditionsRefused[] = "Checkpointing preconditions do not hold true";

namespace {

typedef kq::JSONValue::SerializationException SerializationException;

// The model version stored in every stream header.
const uint32_t kModelVersion[] = {11, 6, 36};

const uint16_t kMaxMessageSize = 1024;

// A stream whose header or preconditions differ from the restoring
// component's. Its text is the one checkpoint messages give; the reason
// names each value that differs, saved and given, a line for each.
class PreconditionsDiffer : public SerializationException
{
public:
    explicit PreconditionsDiffer(std::string reason)
        : SerializationException(kPreconditionsRefused), reason(std::move(reason))
    {
    }

    const std::string reason;
};

} // namespace

BaseCheckpoint::BaseCheckpoint(eslapi::CAInterface* owner)
    : owner_(owner),
      saveStart_("CHECKPOINT_SAVE_START", "Checkpoint save about to start"),
      saveEnd_("CHECKPOINT_SAVE_END", "Checkpoint save completed"),
      restoreStart_("CHECKPOINT_RESTORE_START", "Checkpoint restore about to start"),
      restoreEnd_("CHECKPOINT_RESTORE_END", "Checkpoint restore completed"),
      message_("CHECKPOINT_MESSAGE", "Report error messages from the checkpointing process")
{
    message_.addField("message", "Message contents.", XTV::v1::FIELD_TYPE_STRING, 0, kMaxMessageSize);
    eslapi::CAInterface* trace =
        ObtainInterface(kq::ComponentTrace::KQ_IFNAME(), kq::ComponentTrace::KQ_IFREVISION(), nullptr);
    if (trace == nullptr)
        return;
    kq::ComponentTrace* componentTrace = static_cast<kq::ComponentTrace*>(trace);
    for (kq::EventSourceBase* source :
         std::initializer_list<kq::EventSourceBase*>{&saveStart_, &saveEnd_, &restoreStart_, &restoreEnd_, &message_})
        componentTrace->addTraceSource(source);
}

BaseCheckpoint::~BaseCheckpoint() {}

eslapi::CAInterface* BaseCheckpoint::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                     eslapi::if_rev_t* actualRev)
{
    return owner_ ? owner_->ObtainInterface(ifName, minRev, actualRev) : nullptr;
}

bool BaseCheckpoint::save(StreamInterface* backend)
{
    saveStart_.fire();
    const bool result = run(backend, 0);
    saveEnd_.fire();
    return result;
}

bool BaseCheckpoint::restore(StreamInterface* backend)
{
    restoreStart_.fire();
    const bool result = run(backend, 1);
    restoreEnd_.fire();
    return result;
}

void BaseCheckpoint::preconditions(const char*, SerializationInterface*) {}

std::string BaseCheckpoint::component_name()
{
    eslapi::CAInterface* debug = ObtainInterface(eslapi::QEDI::IFNAME(), eslapi::QEDI::IFREVISION(), nullptr);
    if (debug == nullptr)
        return std::string();
    eslapi::QEDITargetInfo_t info;
    if (static_cast<eslapi::QEDI*>(debug)->QEDIGetTargetInfo(&info) != eslapi::QEDI_STATUS_OK)
        return std::string();
    return std::string(info.targetName, strnlen(info.targetName, sizeof info.targetName));
}

std::string BaseCheckpoint::preconditionName(const std::string& member) { return member; }

void BaseCheckpoint::message(const char* text) { message_.fire(text); }

bool BaseCheckpoint::run(StreamInterface* backend, int32_t mode)
{
    mode_ = mode;
    backend_ = backend;
    snapshots_ = static_cast<SnapshotStreamInterface*>(
        backend->ObtainInterface(SnapshotStreamInterface::IFNAME(), SnapshotStreamInterface::IFREVISION(), nullptr));
    bool result = true;
    // The stream a failure is in goes to the backend, whose owner knows the file.
    try {
        checkpoint();
    } catch (const PreconditionsDiffer& e) {
        message((std::string("Error: ") + e.what()).c_str());
        backend_->failed(current_, e.reason);
        result = false;
    } catch (const SerializationException& e) {
        message((std::string("Error: ") + e.what()).c_str());
        backend_->failed(current_, e.what());
        result = false;
    } catch (const StreamError& e) {
        message((std::string("Error: ") + e.what()).c_str());
        backend_->failed(e.stream(), e.what());
        result = false;
    } catch (...) {
        // Not a checkpoint error: it leaves save or restore, but the run's
        // streams and backend do not outlive it.
        endRun();
        throw;
    }
    // A save that failed half-way still stores what was serialized up to the failure.
    for (const auto& stream : streams_) {
        if (mode_ != 0)
            break;
        // A stream its restore would refuse is not written.
        if (snapshots_) {
            if (!fitsRestore(stream.first, stream.second.bytes.size())) {
                result = false;
                continue;
            }
            const int32_t handle = backend_->open(stream.first.c_str(), 1);
            const bool written = handle != -1 && backend_->writeAll(handle, stream.second.bytes.data(),
                                                                    static_cast<uint32_t>(stream.second.bytes.size()));
            if (handle != -1)
                backend_->close(handle);
            result = result && written;
            continue;
        }
        const JSONSerialization<0>* writer = dynamic_cast<const JSONSerialization<0>*>(stream.second.serializer.get());
        if (writer == nullptr)
            continue;
        std::ostringstream text;
        kq::JSONCheckpointWriter().write(text, writer->root());
        if (!fitsRestore(stream.first, size_t(text.tellp()))) {
            result = false;
            continue;
        }
        try {
            if (!backend_->writeFile(stream.first.c_str(), text))
                result = false;
        } catch (const StreamError& e) {
            backend_->failed(e.stream(), e.what());
            result = false;
        }
    }
    endRun();
    return result;
}

void BaseCheckpoint::endRun()
{
    streams_.clear();
    current_.clear();
    backend_ = nullptr;
    snapshots_ = nullptr;
}

void BaseCheckpoint::writeHeader(const char* streamName, SerializationInterface& serializer)
{
    std::string component = component_name();
    serializer.field("component", component);
    serializer.start_array("version", nullptr);
    for (uint32_t part : kModelVersion)
        serializer.field(nullptr, part);
    serializer.end_array("version");
    serializer.start_object("preconditions");
    preconditions(streamName, &serializer);
    serializer.end_object("preconditions");
}

bool BaseCheckpoint::streamFound(const char* name)
{
    int32_t handle = backend_->open(name, 0);
    char nothing;
    bool found = handle != -1 && backend_->read(handle, &nothing, 0) == 0;
    if (handle != -1)
        backend_->close(handle);
    if (!found && backend_->recordsComplete())
        throw StreamError(name, "is missing from the checkpoint");
    return found;
}

SerializationInterface* BaseCheckpoint::open_stream(const char* name)
{
    return open_stream(name, ~uint64_t(0), "");
}

SerializationInterface* BaseCheckpoint::open_stream(const char* name, uint64_t mostValues, const char* tooMany)
{
    current_ = name;
    if (backend_ == nullptr)
        throw SerializationException(std::string("Stream \"") + name + "\" opened outside a checkpoint run");
    if (streams_.count(name) != 0)
        throw SerializationException(std::string("Stream \"") + name + "\" is already open");
    if (snapshots_)
        return openBinary(name, streams_[name]);

    std::unique_ptr<SerializationInterface> serializer;
    if (mode_ == 0) {
        serializer.reset(new JSONSerialization<0>(this));
        writeHeader(name, *serializer);
    } else {
        std::stringstream text;
        readWhole(name, text);
        kq::JSONValue stored;
        kq::JSONStreamReader reader(text);
        reader.limitValues(mostValues);
        if (!reader.parse(stored, false))
            throw SerializationException(reader.exceededValues() ? tooMany : "Error parsing JSON");
        JSONSerialization<2> checker(this, stored);
        writeHeader(name, checker);
        if (!checker.consistent())
            throw PreconditionsDiffer(differences(checker));
        std::unique_ptr<JSONSerialization<1>> reading(new JSONSerialization<1>(this, stored));
        if (backend_->recordsComplete())
            reading->requireEveryRecord();
        serializer = std::move(reading);
    }
    SerializationInterface* opened = serializer.get();
    streams_[name].serializer = std::move(serializer);
    return opened;
}

std::string BaseCheckpoint::differences(const JSONSerialization<2>& checker)
{
    static const std::string inPreconditions = "preconditions.";
    std::string lines;
    for (const JSONSerialization<2>::Difference& difference : checker.differences()) {
        const bool precondition = difference.path.compare(0, inPreconditions.size(), inPreconditions) == 0;
        const std::string name =
            precondition ? preconditionName(difference.path.substr(inPreconditions.size())) : difference.path;
        lines += (lines.empty() ? "" : "\n") + std::string(kPreconditionsRefused) + ": " + name + " saved " +
                 difference.stored + ", given " + difference.given;
    }
    return lines;
}

SerializationInterface* BaseCheckpoint::openBinary(const char* name, Stream& stream)
{
    if (mode_ == 0) {
        stream.serializer.reset(new BinaryWriter(stream.bytes, this));
        return stream.serializer.get();
    }
    std::stringstream bytes;
    readWhole(name, bytes);
    stream.bytes = bytes.str();
    stream.serializer.reset(new BinaryReader(stream.bytes.data(), stream.bytes.size(), this));
    return stream.serializer.get();
}

void BaseCheckpoint::readWhole(const char* name, std::stringstream& into)
{
    std::string refusal;
    if (backend_->readFile(name, into, &refusal))
        return;
    if (!refusal.empty())
        throw StreamError(name, refusal);
    throw SerializationException("Failed to read stream");
}

bool BaseCheckpoint::fitsRestore(const std::string& name, size_t bytes)
{
    if (bytes <= StreamInterface::largestStream)
        return true;
    const std::string refusal = StreamInterface::tooLongText(int64_t(bytes));
    message(("Error: " + refusal).c_str());
    backend_->failed(name, refusal);
    return false;
}

bool openOptionalObject(SerializationInterface& serializer, const char* name)
{
    try {
        serializer.start_object(name);
        return true;
    } catch (const kq::JSONValue::OutOfRange&) {
        const auto* reader = dynamic_cast<const JSONSerialization<1>*>(&serializer);
        if (reader && reader->requiresEveryRecord())
            throw;
        return false;
    }
}

} // namespace cp
