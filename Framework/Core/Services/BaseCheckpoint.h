// Base of every checkpointing object: runs a save or restore of its component,
// writes and checks the header of each JSON stream, turns serialization errors
// into a failed result and a CHECKPOINT_MESSAGE event. With a backend that
// keeps the run's own snapshots (SnapshotStreamInterface.h) the streams hold
// the binary form instead, with no header: they never leave the process.
#pragma once

#include "Framework/Core/Services/CheckpointInterface.h"
#include "Framework/Core/Services/EventSource.h"
#include "Framework/Core/eslapi/SerializationInterface.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace cp {

// What begins each line of the reason of a restore refused for a value that
// differs: "<this>: NAME saved VALUE, given VALUE".
extern const char kPreconditionsRefused[];

class SnapshotStreamInterface;
template <int Mode> class JSONSerialization;

class BaseCheckpoint : public CheckpointInterface, public SerializationInterface::Callback
{
public:
    // The owner answers every interface query made of this object; the trace
    // sources are listed in the owner's component trace when it has one.
    explicit BaseCheckpoint(eslapi::CAInterface* owner);
    ~BaseCheckpoint() override;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    bool save(StreamInterface* backend) override;
    bool restore(StreamInterface* backend) override;

    // Opens its streams with open_stream and serializes the state through them.
    virtual void checkpoint() = 0;
    // Writes, or on restore compares, the values that a restore must find
    // equal; the serializer stands inside the stream's "preconditions" object.
    virtual void preconditions(const char* streamName, SerializationInterface* serializer);
    // The owner's target name, or empty when it has none.
    virtual std::string component_name();
    // How a refused restore names the precondition stored as the member: as
    // the member unless the subclass knows the name its user sets it by.
    virtual std::string preconditionName(const std::string& member);

    // Fires CHECKPOINT_MESSAGE with the text.
    void message(const char* text) override;

protected:
    // For checkpoint() only. Saving: a writer standing in the stream's root
    // object after the header. Restoring: a reader of the stored stream,
    // whose header was read and compared first. The serializer lives until the
    // run ends. Failures throw kq::JSONValue::SerializationException.
    SerializationInterface* open_stream(const char* name);
    // The same, for a stream of at most mostValues JSON values: a stored
    // stream with more is refused as it is read, with tooMany as the reason.
    SerializationInterface* open_stream(const char* name, uint64_t mostValues, const char* tooMany);

    // While a restore runs: whether the checkpoint holds the stream at all.
    // A checkpoint from before a component had state has none for it; one
    // saved whole must have it (StreamError).
    bool streamFound(const char* name);

    // 0 while a save runs, 1 while a restore runs; kept after the run.
    int32_t mode() const { return mode_; }
    // The backend of the running save or restore; null outside a run.
    StreamInterface* backend() const { return backend_; }
    // The running save's or restore's backend when it keeps the run's own
    // snapshots, else null.
    SnapshotStreamInterface* snapshotBackend() const { return snapshots_; }

private:
    // An open stream: its serializer and, in the binary form, its bytes.
    struct Stream
    {
        std::unique_ptr<SerializationInterface> serializer;
        std::string bytes;
    };

    bool run(StreamInterface* backend, int32_t mode);
    void writeHeader(const char* streamName, SerializationInterface& serializer);
    // Why a restore is refused: a line for each value the checker found differing.
    std::string differences(const JSONSerialization<2>& checker);
    SerializationInterface* openBinary(const char* name, Stream& stream);
    // The whole stream; throws when it cannot be read or is too long to be one.
    void readWhole(const char* name, std::stringstream& into);
    // False, with the failure told, for a stream too long for its restore to read.
    bool fitsRestore(const std::string& name, size_t bytes);
    void endRun();

    int32_t mode_ = 0;
    StreamInterface* backend_ = nullptr;
    SnapshotStreamInterface* snapshots_ = nullptr;
    eslapi::CAInterface* owner_;
    std::map<std::string, Stream> streams_;
    // The stream last opened: where a serialization error is.
    std::string current_;
    kq::EventSource0 saveStart_;
    kq::EventSource0 saveEnd_;
    kq::EventSource0 restoreStart_;
    kq::EventSource0 restoreEnd_;
    kq::EventSource1<const char*> message_;
};

// Opens an object of state that older checkpoints lack: true when saving, or
// when the stream being restored holds it; the caller then serializes its
// members and closes it with end_object. A checkpoint saved whole must hold it.
bool openOptionalObject(SerializationInterface& serializer, const char* name);

} // namespace cp
