// The list of a checkpoint directory's files with the size and CRC-32 of
// each, kept beside them as "crc32.json". A save lists every file it
// writes; a restore takes a checkpoint only when every listed file is there
// as listed, and reads no file that is not on the list. The check reads each
// listed file once and keeps its bytes: the restore takes those, so that a
// file or directory changed after the check changes nothing. A checkpoint
// without the list (saved before there was one) is taken as it is.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace scx {

class CheckpointFiles
{
public:
    static const char* const listName;

    explicit CheckpointFiles(const std::string& directory) : directory_(directory) {}

    // Saving: a file of the directory as it was written.
    void written(const std::string& name, uint32_t crc, uint64_t size);
    // Writes the list; false, with the file and why, when it cannot.
    bool store(std::string& file, std::string& problem) const;

    // Restoring: reads the list when the checkpoint has one and checks every
    // file on it. False, with the file and why, for a damaged checkpoint.
    bool load(std::string& file, std::string& problem);
    // Whether the checkpoint has the list, and whether it names the file.
    bool listed() const { return listed_; }
    bool lists(const std::string& name) const { return entries_.count(name) != 0; }
    // The bytes of a listed file as its check read them; null when unlisted.
    const std::string* bytes(const std::string& name) const;

    std::string path(const std::string& name) const { return directory_ + "/" + name; }

private:
    struct Entry
    {
        uint32_t crc = 0;
        uint64_t size = 0;
        std::string bytes;
    };

    // Empty when the file is as its entry says, its bytes then kept in the
    // entry; else why not.
    std::string check(const std::string& name, Entry& entry) const;

    std::string directory_;
    std::map<std::string, Entry> entries_;
    bool listed_ = false;
};

} // namespace scx
