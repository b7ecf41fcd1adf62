// Observable booleans. Code that is costly only while something is active
// keeps an ActivationFlag; a monitor derives its own value from any number of
// other flags. Everything runs on the one thread that changes the flags, and
// observers may add or remove observers, or change other flags, from inside a
// notification.
#pragma once

#include "Framework/Core/Support/LinkedListNode.h"

#include <cstdint>
#include <memory>

class ActivationFlagObserver
{
public:
    virtual void activationFlagChanged(bool newValue) = 0;
    // The flag is being destroyed; it is still readable during the call.
    virtual void activationFlagDestroyed() = 0;
    virtual ~ActivationFlagObserver() {}
};

class ActivationFlag
{
public:
    class ObserverList;

    explicit ActivationFlag(bool initial = false);
    // Tells every observer that the flag is gone.
    ~ActivationFlag();
    ActivationFlag(const ActivationFlag&) = delete;
    ActivationFlag& operator=(const ActivationFlag&) = delete;

    bool get() const { return value_ != 0; }

    // Notifies the observers when the value changes.
    void set(bool value);
    void set(const uint8_t* value) { set(*value != 0); }
    void set(int value) { set(value != 0); }

    void addObserver(ActivationFlagObserver* observer);
    // Removes the first occurrence; false when the observer was not there.
    bool removeObserver(ActivationFlagObserver* observer);

    // Walks the observers, skipping removed ones, and counts as a notification
    // in progress while it exists: removals leave holes that are closed when
    // the outermost walk ends, and observers added meanwhile are reached too.
    class ObserverIterator
    {
    public:
        explicit ObserverIterator(const ActivationFlag& flag);
        ~ObserverIterator();
        ObserverIterator(const ObserverIterator&) = delete;
        ObserverIterator& operator=(const ObserverIterator&) = delete;

        // The next observer, or null at the end.
        ActivationFlagObserver* next();

    private:
        ObserverList& list_;
        uint64_t index_ = 0;
    };

private:
    uint8_t value_;
    std::unique_ptr<ObserverList> observers_;
};

// True while at least one watched flag has the value its entry waits for.
// Monitors can watch monitors.
class ActivationFlagMonitor : public ActivationFlag
{
public:
    class MonitorEntry : public ActivationFlagObserver, public LinkedListNode<MonitorEntry>
    {
    public:
        MonitorEntry(ActivationFlagMonitor* owner, ActivationFlag* flag, bool wanted);
        // Stops watching; leaves recomputing the owner's value to the caller.
        ~MonitorEntry() override;

        void activationFlagChanged(bool newValue) override;
        // Drops the entry, which deletes itself.
        void activationFlagDestroyed() override;

        ActivationFlag* flag() const { return flag_; }
        bool wanted() const { return wanted_ != 0; }

    private:
        bool matches() const { return flag_->get() == wanted(); }

        ActivationFlagMonitor* owner_;
        ActivationFlag* flag_;
        uint8_t wanted_;
    };

    ActivationFlagMonitor();
    // Watches flag for wanted when flag is not null.
    ActivationFlagMonitor(ActivationFlag* flag, bool wanted);
    // Watch the same flags as other; observers are not copied.
    ActivationFlagMonitor(const ActivationFlagMonitor& other);
    ActivationFlagMonitor& operator=(const ActivationFlagMonitor& other);
    ~ActivationFlagMonitor();

    // The new entry, or null when flag is null.
    MonitorEntry* watch(ActivationFlag* flag, bool wanted);
    // Destroys the entry; null is allowed.
    void unwatch(MonitorEntry* entry);
    // Destroys every entry that watches flag.
    void unwatchFlag(ActivationFlag* flag);
    void clear();
    // Recomputes the value from the entries.
    void update();

private:
    MonitorEntry* addEntry(ActivationFlag* flag, bool wanted);
    void copyEntries(const ActivationFlagMonitor& other);
    void destroyEntries();

    int32_t matchCount_ = 0;
    // Heads the circular list of entries; newest first.
    MonitorEntry entries_;
};
