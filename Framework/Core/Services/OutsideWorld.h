// The exchanges of the board with the world outside the simulation (a
// terminal's client, the host network, the window, the host's console), as a
// run that keeps its history sees them. Each goes through a channel, which
// records what comes in at the point of the run where it came, gives it back
// when the run replays that point, and tells whether what goes out went out
// already. Points are counted per channel: the run is repeatable, so the nth
// time a component asks the outside for input is the same moment of the run
// however often the run passes it.
//
// While the run keeps its history the engine offers the channels in the
// global registry as "kq.OutsideWorldInterface"; without it a component
// exchanges as it always does.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kq {

class OutsideWorld;

class OutsideChannel
{
public:
    // Where the component asks the outside for input. True while the run
    // goes where it never went: the component takes what the outside offers
    // and gives what it took, if anything, to record(). False while the run
    // replays a point it passed before: replayed() then holds what came in at
    // this point that time, empty when nothing did; the outside is not asked.
    bool live()
    {
        if (polls_++ < livePolls_)
            return false;
        livePolls_ = polls_;
        return true;
    }
    void record(const void* data, size_t size);
    const std::string& replayed();

    // Where the component sends something out: true when it goes out, false
    // when the run replays a point where it went out the first time.
    bool sendOut()
    {
        if (sent_++ < liveSent_)
            return false;
        liveSent_ = sent_;
        return true;
    }

    // Where something comes in at a moment the host chooses (a frame from
    // the host's network, a click in the window), on the simulation thread.
    // True when the component may take it now; false while the run replays
    // moments it passed, when it must leave it waiting: `retry`, when given,
    // runs once the run goes where it never went. What it took changes the
    // run from there on: tookAsync() then keeps the moment as it stands, and
    // a replay passes it by coming back to that moment.
    bool acceptsAsync(std::function<void()> retry);
    void tookAsync();

    // At a point that no replay can make again (a host file removed, say):
    // the history starts after it; `why` is said in one line.
    void cannotReplay(const char* why);

    const std::string& name() const { return name_; }

private:
    friend class OutsideWorld;

    struct Input
    {
        uint64_t poll;
        std::string data;
    };

    OutsideChannel(OutsideWorld& world, const std::string& name) : world_(world), name_(name) {}

    OutsideWorld& world_;
    std::string name_;
    uint64_t polls_ = 0;
    uint64_t livePolls_ = 0;
    uint64_t sent_ = 0;
    uint64_t liveSent_ = 0;
    // What came in, by poll, the earliest first; next is the first one that
    // the run has not passed.
    std::vector<Input> inputs_;
    size_t next_ = 0;
};

// The channels of a run, kept by the run's history: it saves and restores
// where each channel stands with every moment it keeps.
class OutsideWorld : public eslapi::CAInterface
{
public:
    static eslapi::if_name_t IFNAME() { return "kq.OutsideWorldInterface"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    // Where every channel stands: what a moment of the run keeps of them.
    struct Position
    {
        uint64_t polls;
        uint64_t sent;
    };

    class Listener
    {
    public:
        // A channel met a point that no replay can make again.
        virtual void cannotReplay(const OutsideChannel& channel, const char* why) = 0;
        // Whether the run replays moments it passed.
        virtual bool replaying() = 0;
        // A channel took something at a moment the host chose.
        virtual void tookAsync(const OutsideChannel& channel) = 0;

    protected:
        ~Listener() {}
    };

    explicit OutsideWorld(Listener& listener);
    ~OutsideWorld();

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;

    // The channel of that name, made at its first use; it lives as long as
    // this.
    OutsideChannel* channel(const std::string& name);
    // The channel of that name of the simulation whose global interface this
    // is; null when the run keeps no history.
    static OutsideChannel* channel(eslapi::CAInterface* global, const std::string& name);

    std::vector<Position> positions() const;
    // Every channel stands where the positions say (a channel made since
    // stands at its start).
    void restore(const std::vector<Position>& positions);
    // The run leaves what it recorded after this point for a new course: what
    // comes in or goes out from here on is new.
    void forgetFuture();
    // What came in before the positions is no longer needed: no moment
    // before them is kept.
    void forgetBefore(const std::vector<Position>& positions);
    // The bytes of input recorded.
    size_t recordedBytes() const { return recordedBytes_; }
    // Input is recorded only while the history is kept.
    void setKeeping(bool keeping) { keeping_ = keeping; }
    // The run goes where it never went: what waited may come in now.
    void live();

private:
    friend class OutsideChannel;

    Listener& listener_;
    std::vector<OutsideChannel*> channels_;
    std::vector<std::function<void()>> retries_;
    size_t recordedBytes_ = 0;
    bool keeping_ = false;
};

} // namespace kq
