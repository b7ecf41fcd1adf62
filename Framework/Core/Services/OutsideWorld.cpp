#include "Framework/Core/Services/OutsideWorld.h"

#include <algorithm>
#include <cstring>

namespace kq {

namespace {

size_t sizeOf(const std::string& data)
{
    return data.size() + sizeof(uint64_t) + sizeof(std::string);
}

} // namespace

void OutsideChannel::record(const void* data, size_t size)
{
    if (!world_.keeping_)
        return;
    inputs_.push_back({polls_ - 1, std::string(static_cast<const char*>(data), size)});
    next_ = inputs_.size();
    world_.recordedBytes_ += sizeOf(inputs_.back().data);
}

const std::string& OutsideChannel::replayed()
{
    static const std::string nothing;
    const uint64_t poll = polls_ - 1;
    while (next_ < inputs_.size() && inputs_[next_].poll < poll)
        ++next_;
    if (next_ < inputs_.size() && inputs_[next_].poll == poll)
        return inputs_[next_++].data;
    return nothing;
}

bool OutsideChannel::acceptsAsync(std::function<void()> retry)
{
    if (!world_.keeping_ || !world_.listener_.replaying())
        return true;
    if (retry)
        world_.retries_.push_back(std::move(retry));
    return false;
}

void OutsideChannel::tookAsync()
{
    if (world_.keeping_)
        world_.listener_.tookAsync(*this);
}

void OutsideChannel::cannotReplay(const char* why)
{
    world_.listener_.cannotReplay(*this, why);
}

OutsideWorld::OutsideWorld(Listener& listener) : listener_(listener) {}

OutsideWorld::~OutsideWorld()
{
    for (OutsideChannel* channel : channels_)
        delete channel;
}

eslapi::CAInterface* OutsideWorld::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                   eslapi::if_rev_t* actualRev)
{
    if (minRev > IFREVISION() ||
        (std::strcmp(ifName, IFNAME()) != 0 && std::strcmp(ifName, eslapi::CAInterface::IFNAME()) != 0))
        return nullptr;
    if (actualRev)
        *actualRev = IFREVISION();
    return this;
}

OutsideChannel* OutsideWorld::channel(const std::string& name)
{
    for (OutsideChannel* channel : channels_)
        if (channel->name_ == name)
            return channel;
    channels_.push_back(new OutsideChannel(*this, name));
    return channels_.back();
}

OutsideChannel* OutsideWorld::channel(eslapi::CAInterface* global, const std::string& name)
{
    auto* world = global ? static_cast<OutsideWorld*>(global->ObtainInterface(IFNAME(), IFREVISION(), nullptr))
                         : nullptr;
    return world ? world->channel(name) : nullptr;
}

std::vector<OutsideWorld::Position> OutsideWorld::positions() const
{
    std::vector<Position> list;
    list.reserve(channels_.size());
    for (const OutsideChannel* channel : channels_)
        list.push_back({channel->polls_, channel->sent_});
    return list;
}

void OutsideWorld::restore(const std::vector<Position>& positions)
{
    for (size_t i = 0; i < channels_.size(); ++i) {
        OutsideChannel& channel = *channels_[i];
        const Position position = i < positions.size() ? positions[i] : Position{0, 0};
        channel.polls_ = position.polls;
        channel.sent_ = position.sent;
        channel.next_ = std::lower_bound(channel.inputs_.begin(), channel.inputs_.end(), position.polls,
                                         [](const OutsideChannel::Input& input, uint64_t poll) {
                                             return input.poll < poll;
                                         }) -
                        channel.inputs_.begin();
    }
}

void OutsideWorld::forgetFuture()
{
    for (OutsideChannel* channel : channels_) {
        channel->livePolls_ = channel->polls_;
        channel->liveSent_ = channel->sent_;
        auto first = std::lower_bound(channel->inputs_.begin(), channel->inputs_.end(), channel->polls_,
                                      [](const OutsideChannel::Input& input, uint64_t poll) {
                                          return input.poll < poll;
                                      });
        for (auto it = first; it != channel->inputs_.end(); ++it)
            recordedBytes_ -= sizeOf(it->data);
        channel->inputs_.erase(first, channel->inputs_.end());
        channel->next_ = channel->inputs_.size();
    }
}

void OutsideWorld::live()
{
    std::vector<std::function<void()>> due;
    due.swap(retries_);
    for (const std::function<void()>& retry : due)
        retry();
}

void OutsideWorld::forgetBefore(const std::vector<Position>& positions)
{
    for (size_t i = 0; i < channels_.size() && i < positions.size(); ++i) {
        OutsideChannel& channel = *channels_[i];
        auto end = std::lower_bound(channel.inputs_.begin(), channel.inputs_.end(), positions[i].polls,
                                    [](const OutsideChannel::Input& input, uint64_t poll) {
                                        return input.poll < poll;
                                    });
        for (auto it = channel.inputs_.begin(); it != end; ++it)
            recordedBytes_ -= sizeOf(it->data);
        const size_t gone = end - channel.inputs_.begin();
        channel.inputs_.erase(channel.inputs_.begin(), end);
        channel.next_ = channel.next_ > gone ? channel.next_ - gone : 0;
    }
}

} // namespace kq
