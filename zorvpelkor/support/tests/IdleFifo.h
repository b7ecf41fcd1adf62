#pragma once

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pelkor::testing {

// A FIFO with nothing at its other end. A blocking open waits for that end:
// should the code under test wait there, both ends are opened and closed again
// after a few seconds, so that the test fails instead of hanging.
class IdleFifo {
public:
    explicit IdleFifo(std::string path) : path_(std::move(path)) {
        if (::mkfifo(path_.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        rescuer_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            auto patience = std::chrono::seconds(5);
            while (!done_.wait_for(lock, patience, [this] { return finished_; })) {
                // An end that comes and goes frees whatever waits in open for it.
                rescued_ = true;
                for (int mode : {O_WRONLY, O_RDONLY}) {
                    const int fd = ::open(path_.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0)
                        ::close(fd);
                }
                patience = std::chrono::seconds(1);
            }
        });
    }
    ~IdleFifo() { finish(); }
    IdleFifo(const IdleFifo&) = delete;
    IdleFifo& operator=(const IdleFifo&) = delete;

    const std::string& path() const { return path_; }

    // Whether the code under test had to be freed from a blocked open.
    bool finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        if (rescuer_.joinable())
            rescuer_.join();
        return rescued_;
    }

private:
    std::string path_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    bool rescued_ = false;
    std::thread rescuer_;
};

} // namespace pelkor::testing
