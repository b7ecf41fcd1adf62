#include "Framework/Core/Services/CheckpointFiles.h"

#include "Framework/Core/Services/JSONReader.h"
#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/Services/JSONWriter.h"
#include "Framework/Core/Support/Crc32.h"
#include "Framework/Core/Support/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

namespace scx {

namespace {

// The list names a file or two per stream of every component.
const uint64_t largestList = uint64_t(16) << 20;
// A listed file is checked this much at a time.
const size_t checkPiece = size_t(64) << 10;

// The member of a list written as its save begins.
const char unfinished[] = "unfinished";
const char simulatedTimeName[] = "simulated_time";

// A name that stays in the directory.
bool isFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// What a restore can hold at most: a memory's data goes into the board's
// memory, which lives in the host's.
uint64_t hostMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : ~uint64_t(0);
}

std::string sizeMismatch(uint64_t size, uint64_t listed)
{
    return "holds " + std::to_string(size) + " bytes, not the " + std::to_string(listed) + " that " +
           CheckpointFiles::listName + " gives";
}

bool writeAll(int descriptor, const std::string& bytes)
{
    for (size_t written = 0; written < bytes.size();) {
        const ssize_t done = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        written += size_t(done);
    }
    return true;
}

} // namespace

const char* const CheckpointFiles::listName = "crc32.json";

CheckpointFiles::~CheckpointFiles()
{
    for (auto& entry : entries_)
        if (entry.second.descriptor >= 0)
            ::close(entry.second.descriptor);
}

void CheckpointFiles::written(const std::string& name, uint32_t crc, uint64_t size)
{
    entries_[name] = Checked{-1, crc, size};
}

int CheckpointFiles::openForSaving(const std::string& path, bool append, std::string& problem)
{
    problem.clear();
    const char* const link = "is a symbolic link: a save does not write through one";
    struct stat status;
    if (::lstat(path.c_str(), &status) == 0) {
        if (S_ISLNK(status.st_mode)) {
            problem = link;
            return -1;
        }
        if (!S_ISREG(status.st_mode)) {
            problem = "is not a regular file";
            return -1;
        }
    } else if (errno != ENOENT) {
        problem = std::string("cannot be opened: ") + std::strerror(errno);
        return -1;
    }
    // A link put in place since the look above is not followed either.
    const int flags = (append ? O_RDWR | O_APPEND : O_WRONLY) | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int descriptor = ::open(path.c_str(), flags, 0666);
    if (descriptor < 0) {
        if (errno == ELOOP)
            problem = link;
        else if (errno == ENXIO || errno == EISDIR)
            problem = "is not a regular file";
        else if (errno != ENOENT)
            problem = std::string("cannot be opened: ") + std::strerror(errno);
        return -1;
    }
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        problem = "is not a regular file";
    else if (!append && ::ftruncate(descriptor, 0) != 0)
        problem = std::string("cannot be emptied: ") + std::strerror(errno);
    if (problem.empty())
        return descriptor;
    ::close(descriptor);
    return -1;
}

int CheckpointFiles::openForRestoring(const std::string& path, std::string& problem)
{
    problem.clear();
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno != ENOENT)
            problem = std::string("cannot be opened: ") + std::strerror(errno);
        return -1;
    }
    struct stat status;
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode))
        return descriptor;
    problem = "is not a regular file";
    ::close(descriptor);
    return -1;
}

bool CheckpointFiles::store(std::string& file, std::string& problem, bool finished) const
{
    file = path(listName);
    kq::JSONValue files = kq::JSONValue::makeObject();
    for (const auto& entry : entries_) {
        kq::JSONValue described = kq::JSONValue::makeObject();
        described["crc32"] = kq::JSONValue(entry.second.crc);
        described["size"] = kq::JSONValue(entry.second.size);
        files[entry.first] = described;
    }
    kq::JSONValue list = kq::JSONValue::makeObject();
    list["files"] = files;
    if (simulatedTime_ >= 0)
        list[simulatedTimeName] = kq::JSONValue(simulatedTime_);
    if (!finished)
        list[unfinished] = kq::JSONValue(true);
    std::ostringstream text;
    kq::JSONCheckpointWriter().write(text, list);
    text << '\n';
    const int descriptor = openForSaving(file, false, problem);
    if (descriptor < 0) {
        if (problem.empty())
            problem = "cannot be written";
        return false;
    }
    const bool written = writeAll(descriptor, text.str());
    if (::close(descriptor) == 0 && written)
        return true;
    problem = "cannot be written";
    return false;
}

bool CheckpointFiles::load(std::string& file, std::string& problem)
{
    file = path(listName);
    const int descriptor = openForRestoring(file, problem);
    if (descriptor < 0)
        return problem.empty();
    ::close(descriptor);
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
    if (list.isObject() && list.has(unfinished)) {
        problem = "the save that wrote this checkpoint did not finish";
        return false;
    }
    try {
        if (list.has(simulatedTimeName))
            simulatedTime_ = list.at(simulatedTimeName).get<double>();
        const kq::JSONValue& files = list.at("files");
        for (auto entry = files.objectBegin(); entry != files.objectEnd(); ++entry) {
            if (!isFileName(entry->first)) {
                problem = "names a file outside the checkpoint: \"" + entry->first + "\"";
                return false;
            }
            entries_[entry->first] = Checked{-1, entry->second.at("crc32").get<uint32_t>(),
                                             entry->second.at("size").get<uint64_t>()};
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

const CheckpointFiles::Checked* CheckpointFiles::checked(const std::string& name) const
{
    const auto found = entries_.find(name);
    return found == entries_.end() ? nullptr : &found->second;
}

std::string CheckpointFiles::check(const std::string& name, Checked& entry) const
{
    std::string problem;
    const int descriptor = openForRestoring(path(name), problem);
    if (descriptor < 0)
        return problem.empty() ? "is missing: the checkpoint lists it in " + std::string(listName) : problem;
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        problem = std::string("cannot be read: ") + std::strerror(errno);
    // The size first: a file grown huge is refused unread.
    else if (uint64_t(status.st_size) != entry.size)
        problem = sizeMismatch(uint64_t(status.st_size), entry.size);
    else if (entry.size > hostMemory())
        problem = "holds " + std::to_string(entry.size) + " bytes, more than the " + std::to_string(hostMemory()) +
                  " bytes of memory this host has";
    std::vector<char> piece(checkPiece);
    uint32_t crc = 0;
    uint64_t done = 0;
    while (problem.empty() && done < entry.size) {
        const size_t count = size_t(std::min<uint64_t>(piece.size(), entry.size - done));
        const ssize_t got = ::pread(descriptor, piece.data(), count, off_t(done));
        if (got > 0) {
            crc = kq::crc32(crc, piece.data(), size_t(got));
            done += uint64_t(got);
        } else if (got == 0) {
            // Shortened since it was looked at.
            problem = sizeMismatch(done, entry.size);
        } else if (errno != EINTR) {
            problem = std::string("cannot be read: ") + std::strerror(errno);
        }
    }
    if (problem.empty() && crc != entry.crc)
        problem = std::string("does not match the CRC-32 that ") + listName + " gives";
    if (!problem.empty()) {
        ::close(descriptor);
        return problem;
    }
    entry.descriptor = descriptor;
    return std::string();
}

} // namespace scx
