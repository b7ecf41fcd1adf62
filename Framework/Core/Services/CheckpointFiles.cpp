#include "Framework/Core/Services/CheckpointFiles.h"

#include "Framework/Core/Services/JSONReader.h"
#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/Services/JSONWriter.h"
#include "Framework/Core/Support/Crc32.h"
#include "Framework/Core/Support/InputFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace scx {

namespace {

// The list names a file or two per stream of every component.
const uint64_t largestList = uint64_t(16) << 20;

// A name that stays in the directory.
bool isFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Empty when the path names a regular file (its size then set, if asked),
// or nothing at all (missing set).
std::string examine(const std::string& path, bool& missing, uint64_t* size = nullptr)
{
    struct stat status;
    missing = false;
    if (::stat(path.c_str(), &status) != 0) {
        missing = errno == ENOENT;
        return missing ? std::string() : std::string("cannot be opened: ") + std::strerror(errno);
    }
    if (size)
        *size = uint64_t(status.st_size);
    return S_ISREG(status.st_mode) ? std::string() : "is not a regular file";
}

} // namespace

const char* const CheckpointFiles::listName = "crc32.json";

void CheckpointFiles::written(const std::string& name, uint32_t crc, uint64_t size)
{
    entries_[name] = Entry{crc, size, std::string()};
}

bool CheckpointFiles::store(std::string& file, std::string& problem) const
{
    file = path(listName);
    bool missing = false;
    problem = examine(file, missing);
    if (!problem.empty())
        return false;
    kq::JSONValue files = kq::JSONValue::makeObject();
    for (const auto& entry : entries_) {
        kq::JSONValue described = kq::JSONValue::makeObject();
        described["crc32"] = kq::JSONValue(entry.second.crc);
        described["size"] = kq::JSONValue(entry.second.size);
        files[entry.first] = described;
    }
    kq::JSONValue list = kq::JSONValue::makeObject();
    list["files"] = files;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    kq::JSONCheckpointWriter().write(out, list);
    out << '\n';
    if (out.flush())
        return true;
    problem = "cannot be written";
    return false;
}

bool CheckpointFiles::load(std::string& file, std::string& problem)
{
    file = path(listName);
    bool missing = false;
    problem = examine(file, missing);
    if (!problem.empty())
        return false;
    if (missing)
        return true;
    kq::InputFile input(file, largestList);
    std::string text;
    if (!input.problem().empty() || !input.readAll(text)) {
        problem = input.problem().empty() ? "cannot be read" : input.problem();
        return false;
    }
    std::istringstream in(text);
    kq::JSONValue list;
    kq::JSONStreamReader reader(in);
    // A name given twice would leave one of its values unchecked and the
    // other taken, or the reader of the list in doubt which holds.
    reader.refuseRepeatedNames();
    if (!reader.parse(list, false)) {
        problem = reader.repeatedName().empty() ? "Error parsing JSON"
                                                : "holds the name \"" + reader.repeatedName() + "\" twice";
        return false;
    }
    try {
        const kq::JSONValue& files = list.at("files");
        for (auto entry = files.objectBegin(); entry != files.objectEnd(); ++entry) {
            if (!isFileName(entry->first)) {
                problem = "names a file outside the checkpoint: \"" + entry->first + "\"";
                return false;
            }
            entries_[entry->first] = Entry{entry->second.at("crc32").get<uint32_t>(),
                                           entry->second.at("size").get<uint64_t>(), std::string()};
        }
    } catch (const kq::JSONValue::SerializationException& error) {
        problem = error.what();
        return false;
    }
    listed_ = true;
    // Nothing is restored unless everything is as it was saved.
    for (auto& entry : entries_) {
        problem = check(entry.first, entry.second);
        if (!problem.empty()) {
            file = path(entry.first);
            return false;
        }
    }
    return true;
}

const std::string* CheckpointFiles::bytes(const std::string& name) const
{
    const auto found = entries_.find(name);
    return found == entries_.end() ? nullptr : &found->second.bytes;
}

std::string CheckpointFiles::check(const std::string& name, Entry& entry) const
{
    bool missing = false;
    uint64_t size = 0;
    std::string problem = examine(path(name), missing, &size);
    if (missing)
        return "is missing: the checkpoint lists it in " + std::string(listName);
    if (!problem.empty())
        return problem;
    // The size first: a file grown huge is refused unread.
    if (size != entry.size)
        return "holds " + std::to_string(size) + " bytes, not the " + std::to_string(entry.size) + " that " +
               listName + " gives";
    kq::InputFile input(path(name), entry.size);
    if (!input.problem().empty())
        return input.problem();
    std::string bytes;
    bytes.reserve(entry.size);
    if (!input.readAll(bytes))
        return "cannot be read";
    // Shortened since it was looked at.
    if (bytes.size() != entry.size)
        return "holds " + std::to_string(bytes.size()) + " bytes, not the " + std::to_string(entry.size) + " that " +
               listName + " gives";
    if (kq::crc32(0, bytes.data(), bytes.size()) != entry.crc)
        return std::string("does not match the CRC-32 that ") + listName + " gives";
    entry.bytes = std::move(bytes);
    return std::string();
}

} // namespace scx
