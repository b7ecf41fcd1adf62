#include "Framework/Core/Support/ActivationFlag.h"

#include <algorithm>

// Four inline slots cover the common case without a further allocation;
// slot i >= 4 lives at overflow[i - 4]. While notifications are in progress
// (depth > 0) removals leave null holes so that the walks keep their places.
class ActivationFlag::ObserverList
{
public:
    static constexpr uint64_t inlineSlots = 4;

    ActivationFlagObserver*& slot(uint64_t i) { return i < inlineSlots ? inline_[i] : overflow_[i - inlineSlots]; }

    void append(ActivationFlagObserver* observer)
    {
        if (count >= inlineSlots)
        {
            const uint64_t needed = count - inlineSlots + 1;
            if (needed > overflowCapacity_)
                growOverflow(needed);
        }
        slot(count++) = observer;
    }

    void removeSlot(uint64_t i)
    {
        if (depth == 0)
        {
            slot(i) = slot(count - 1);
            --count;
        }
        else if (i == count - 1)
        {
            --count;
            dropTrailingHoles();
        }
        else
            slot(i) = nullptr;
    }

    void compact()
    {
        dropTrailingHoles();
        for (uint64_t i = 0; i < count; ++i)
        {
            if (slot(i))
                continue;
            slot(i) = slot(count - 1);
            --count;
            dropTrailingHoles();
        }
    }

    uint64_t count = 0;
    int32_t depth = 0;

private:
    void dropTrailingHoles()
    {
        while (count > 0 && !slot(count - 1))
            --count;
    }

    void growOverflow(uint64_t needed)
    {
        const uint64_t capacity = std::max(overflowCapacity_ + overflowCapacity_ / 2, needed);
        std::unique_ptr<ActivationFlagObserver*[]> grown(new ActivationFlagObserver*[capacity]);
        std::copy(overflow_.get(), overflow_.get() + overflowCapacity_, grown.get());
        overflow_ = std::move(grown);
        overflowCapacity_ = capacity;
    }

    ActivationFlagObserver* inline_[inlineSlots] = {};
    std::unique_ptr<ActivationFlagObserver*[]> overflow_;
    uint64_t overflowCapacity_ = 0;
};

ActivationFlag::ObserverIterator::ObserverIterator(const ActivationFlag& flag) : list_(*flag.observers_)
{
    ++list_.depth;
}

ActivationFlag::ObserverIterator::~ObserverIterator()
{
    if (--list_.depth == 0)
        list_.compact();
}

ActivationFlagObserver* ActivationFlag::ObserverIterator::next()
{
    // count is read afresh: observers may come and go during the walk.
    while (index_ < list_.count)
    {
        if (ActivationFlagObserver* observer = list_.slot(index_++))
            return observer;
    }
    return nullptr;
}

ActivationFlag::ActivationFlag(bool initial) : value_(initial ? 1 : 0), observers_(new ObserverList) {}

ActivationFlag::~ActivationFlag()
{
    ObserverIterator it(*this);
    while (ActivationFlagObserver* observer = it.next())
        observer->activationFlagDestroyed();
}

void ActivationFlag::set(bool value)
{
    if (value == get())
        return;
    value_ = value ? 1 : 0;
    ObserverIterator it(*this);
    while (ActivationFlagObserver* observer = it.next())
        observer->activationFlagChanged(value);
}

void ActivationFlag::addObserver(ActivationFlagObserver* observer)
{
    observers_->append(observer);
}

bool ActivationFlag::removeObserver(ActivationFlagObserver* observer)
{
    ObserverList& list = *observers_;
    for (uint64_t i = 0; i < list.count; ++i)
    {
        if (list.slot(i) == observer)
        {
            list.removeSlot(i);
            return true;
        }
    }
    return false;
}

ActivationFlagMonitor::MonitorEntry::MonitorEntry(ActivationFlagMonitor* owner, ActivationFlag* flag, bool wanted)
    : owner_(owner), flag_(flag), wanted_(wanted ? 1 : 0)
{
}

ActivationFlagMonitor::MonitorEntry::~MonitorEntry()
{
    if (flag_)
    {
        flag_->removeObserver(this);
        if (owner_ && matches())
            --owner_->matchCount_;
    }
}

void ActivationFlagMonitor::MonitorEntry::activationFlagChanged(bool newValue)
{
    // A flag reports only real changes, so the match state flips each time.
    owner_->matchCount_ += newValue == wanted() ? 1 : -1;
    owner_->update();
}

void ActivationFlagMonitor::MonitorEntry::activationFlagDestroyed()
{
    ActivationFlagMonitor* owner = owner_;
    if (matches())
        --owner->matchCount_;
    flag_ = nullptr;
    delete this;
    owner->update();
}

ActivationFlagMonitor::ActivationFlagMonitor() : ActivationFlag(false), entries_(nullptr, nullptr, true) {}

ActivationFlagMonitor::ActivationFlagMonitor(ActivationFlag* flag, bool wanted) : ActivationFlagMonitor()
{
    if (flag)
        addEntry(flag, wanted);
    update();
}

ActivationFlagMonitor::ActivationFlagMonitor(const ActivationFlagMonitor& other) : ActivationFlagMonitor()
{
    copyEntries(other);
}

ActivationFlagMonitor& ActivationFlagMonitor::operator=(const ActivationFlagMonitor& other)
{
    if (this != &other)
    {
        destroyEntries();
        copyEntries(other);
    }
    return *this;
}

ActivationFlagMonitor::~ActivationFlagMonitor()
{
    destroyEntries();
}

ActivationFlagMonitor::MonitorEntry* ActivationFlagMonitor::watch(ActivationFlag* flag, bool wanted)
{
    if (!flag)
        return nullptr;
    MonitorEntry* entry = addEntry(flag, wanted);
    update();
    return entry;
}

void ActivationFlagMonitor::unwatch(MonitorEntry* entry)
{
    delete entry;
    update();
}

void ActivationFlagMonitor::unwatchFlag(ActivationFlag* flag)
{
    // Each recomputation may run observers that change the list, so the
    // search starts over after every removal.
    for (;;)
    {
        MonitorEntry* entry = entries_.next();
        while (entry != &entries_ && entry->flag() != flag)
            entry = entry->next();
        if (entry == &entries_)
            return;
        delete entry;
        update();
    }
}

void ActivationFlagMonitor::clear()
{
    destroyEntries();
    update();
}

void ActivationFlagMonitor::update()
{
    set(matchCount_ != 0);
}

ActivationFlagMonitor::MonitorEntry* ActivationFlagMonitor::addEntry(ActivationFlag* flag, bool wanted)
{
    MonitorEntry* entry = new MonitorEntry(this, flag, wanted);
    flag->addObserver(entry);
    entries_.insertAfter(entry);
    if (flag->get() == wanted)
        ++matchCount_;
    return entry;
}

void ActivationFlagMonitor::copyEntries(const ActivationFlagMonitor& other)
{
    for (MonitorEntry* entry = other.entries_.next(); entry != &other.entries_; entry = entry->next())
        addEntry(entry->flag(), entry->wanted());
    update();
}

void ActivationFlagMonitor::destroyEntries()
{
    while (!entries_.isAlone())
        delete entries_.next();
}
