// The list of a checkpoint directory's files with the size and CRC-32 of
// each, kept beside them as "crc32.json". A save lists every file it
// writes; a restore takes a checkpoint only when every listed file is there
// as listed, and reads no file that is not on the list. The check reads
// each listed file once, a piece at a time, and keeps it open: the restore
// reads the file it checked through the same descriptor, whatever was put
// in its place since, and checks it again as it reads it, so that a file
// rewritten since its check is refused rather than taken. A checkpoint
// without the list (saved before there was one) is taken as it is; one whose
// list says its save did not finish is refused.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace scx {

class CheckpointFiles
{
public:
    static const char* const listName;

    // A listed file as its check found it, open for reading.
    struct Checked
    {
        int descriptor = -1;
        uint32_t crc = 0;
        uint64_t size = 0;
    };

    explicit CheckpointFiles(const std::string& directory) : directory_(directory) {}
    // Closes every file the check kept open.
    ~CheckpointFiles();
    CheckpointFiles(const CheckpointFiles&) = delete;
    CheckpointFiles& operator=(const CheckpointFiles&) = delete;

    // Saving: a file of the directory as it was written.
    void written(const std::string& name, uint32_t crc, uint64_t size);
    // Writes the list; false, with the file and why, when it cannot. A save
    // first writes it unfinished, listing nothing: a save cut short leaves
    // that, which a restore refuses as a save that did not finish.
    bool store(std::string& file, std::string& problem, bool finished = true) const;

    // Restoring: reads the list when the checkpoint has one and checks every
    // file on it. False, with the file and why, for a damaged checkpoint or
    // one with a file larger than this host's memory, which no restore holds.
    bool load(std::string& file, std::string& problem);
    // The board's simulated time in seconds at the save, which a restored
    // run reaches before it goes on; negative when the list does not say
    // (saved before lists held it).
    void setSimulatedTime(double seconds) { simulatedTime_ = seconds; }
    double simulatedTime() const { return simulatedTime_; }
    // Whether the checkpoint has the list, and whether it names the file.
    bool listed() const { return listed_; }
    bool lists(const std::string& name) const { return entries_.count(name) != 0; }
    // A listed file as its check found it; null when unlisted.
    const Checked* checked(const std::string& name) const;

    std::string path(const std::string& name) const { return directory_ + "/" + name; }

    // Opens a file of a checkpoint for a save: made when missing, emptied
    // unless appended to, and never through a symbolic link, which would
    // take the save out of the directory. The descriptor, or -1: with why in
    // problem, or with problem empty when there is no such directory.
    static int openForSaving(const std::string& path, bool append, std::string& problem);
    // Opens a file of a checkpoint for a restore without waiting on it (a
    // FIFO would wait for a writer). The descriptor, or -1: with why in
    // problem, or with problem empty when there is no such file.
    static int openForRestoring(const std::string& path, std::string& problem);

private:
    // Empty when the file is as its entry says, kept open in the entry;
    // else why not.
    std::string check(const std::string& name, Checked& entry) const;

    std::string directory_;
    std::map<std::string, Checked> entries_;
    bool listed_ = false;
    double simulatedTime_ = -1;
};

} // namespace scx
