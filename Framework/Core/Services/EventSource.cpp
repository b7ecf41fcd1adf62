#include "Framework/Core/Services/EventSource.h"

#include "Framework/Core/Services/ComponentTrace.h"
#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/eslapi/QEDI.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace kq {

using XTV::v1::Status;
using XTV::v1::XTV_STATUS_NOT_ATTACHED;
using XTV::v1::XTV_STATUS_OK;

namespace {

// Ids of event classes, shared by every source of the process.
uint16_t nextEventClassId = 1;

enum BypassSetting
{
    BYPASS_SETTING_UNREAD = 0,
    BYPASS_SETTING_ON = 1,
    BYPASS_SETTING_OFF = 2
};
BypassSetting bypassSetting = BYPASS_SETTING_UNREAD;

bool isVariableSize(const KQEventFieldType& field)
{
    return field.GetSize() == 0;
}

template <class T>
Status removeFirst(std::vector<T>& list, const T& item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return XTV_STATUS_NOT_ATTACHED;
    list.erase(it);
    return XTV_STATUS_OK;
}

long readEnvironmentNumber(const char* name)
{
    std::string text;
    if (!BKEnvironmentVariables::try_get_env(name, text))
        return 0;
    return std::strtol(text.c_str(), nullptr, 0);
}

} // namespace

uint32_t fieldMaskForCount(uint32_t n)
{
    return n < 32 ? (1u << n) - 1 : 0xFFFFFFFFu;
}

// ---- Field types

KQEventFieldType::KQEventFieldType(const std::string& name, const std::string& description, uint32_t type,
                                   uint16_t size, uint16_t maxSize)
    : name_(name), description_(description), type_(type), size_(size),
      maxSize_(size != 0 && maxSize == 0 ? size : maxSize)
{
}

KQEventFieldType::KQEventFieldType(const std::string& name, const std::string& description,
                                   const KQEventFieldType& like)
    : name_(name), description_(description), type_(like.type_), size_(like.size_), maxSize_(like.maxSize_),
      enumConstants_(like.enumConstants_)
{
}

const XTV::v1::TraceSource* KQEventFieldType::GetTraceSource() const
{
    return source_;
}

XTV::v1::EnumConstant KQEventFieldType::GetEnumConstant(uint32_t index) const
{
    if (index >= enumConstants_.size())
        return XTV::v1::EnumConstant{0, nullptr};
    return enumConstants_[index];
}

namespace {

bool valueBefore(const XTV::v1::EnumConstant& constant, uint32_t value)
{
    return constant.value < value;
}

} // namespace

const char* KQEventFieldType::LookupEnumConstant(uint32_t value) const
{
    auto it = std::lower_bound(enumConstants_.begin(), enumConstants_.end(), value, valueBefore);
    return it != enumConstants_.end() && it->value == value ? it->name : nullptr;
}

bool KQEventFieldType::addEnumConstant(uint32_t value, const char* name)
{
    auto it = std::lower_bound(enumConstants_.begin(), enumConstants_.end(), value, valueBefore);
    if (it != enumConstants_.end() && it->value == value)
        return false;
    enumConstants_.insert(it, XTV::v1::EnumConstant{value, name});
    return true;
}

bool KQEventFieldType::removeEnumConstant(uint32_t value)
{
    auto it = std::lower_bound(enumConstants_.begin(), enumConstants_.end(), value, valueBefore);
    if (it == enumConstants_.end() || it->value != value)
        return false;
    enumConstants_.erase(it);
    return true;
}

bool KQEventFieldType::renameEnumConstant(uint32_t value, const char* name)
{
    auto it = std::lower_bound(enumConstants_.begin(), enumConstants_.end(), value, valueBefore);
    if (it == enumConstants_.end() || it->value != value)
        return false;
    it->name = name;
    return true;
}

// ---- Event classes

KQEventClass::KQEventClass(EventSourceBase* source, uint32_t mask, uint16_t id)
    : source_(source), mask_(mask), id_(id)
{
    uint64_t offset = 2;
    uint32_t bit = 1;
    for (uint32_t index = 0; index < source->GetNumFields(); ++index, bit = (bit << 1) | (bit >> 31))
    {
        if (!(mask & bit) || numFields_ == maxFields)
            continue;
        const KQEventFieldType* field = static_cast<const KQEventFieldType*>(source->GetField(index));
        if (isVariableSize(*field))
        {
            fields_[numFields_++] = SelectedField{field, offset + 2};
            offset += 2 + field->GetMaxSize();
        }
        else
        {
            fields_[numFields_++] = SelectedField{field, offset};
            offset += field->GetSize();
        }
    }
    recordSize_ = offset;
}

XTV::v1::TraceSource* KQEventClass::GetTraceSource() const
{
    return source_;
}

const XTV::v1::EventFieldType* KQEventClass::GetField(uint32_t position) const
{
    return position < numFields_ ? fields_[position].field : nullptr;
}

int32_t KQEventClass::GetFieldIndex(const char* name) const
{
    const XTV::v1::EventFieldType* field = source_->FindField(name);
    if (!field)
        return -1;
    const uint32_t index = field->GetIndex();
    if (index >= 32 || !(mask_ & (1u << index)))
        return -1;
    return static_cast<int32_t>(__builtin_popcount(mask_ & ((1u << index) - 1)));
}

uint64_t KQEventClass::GetFieldOffset(uint32_t position) const
{
    return position < numFields_ ? fields_[position].offset : 0;
}

Status KQEventClass::RegisterCallback(XTV::v1::EventCallback callback, void* userData)
{
    callbacks_.push_back(Callback{callback, userData});
    source_->callbacksChanged_ = true;
    source_->updateEnabled();
    return XTV_STATUS_OK;
}

Status KQEventClass::UnregisterCallback(XTV::v1::EventCallback callback, void* userData)
{
    auto it = std::find_if(callbacks_.begin(), callbacks_.end(), [&](const Callback& entry) {
        return entry.function == callback && entry.userData == userData;
    });
    if (it == callbacks_.end())
        return XTV_STATUS_NOT_ATTACHED;
    callbacks_.erase(it);
    source_->callbacksChanged_ = true;
    source_->updateEnabled();
    return XTV_STATUS_OK;
}

uint32_t KQEventClass::Query(uint64_t first, uint64_t second)
{
    return source_->classQuery(this, first, second);
}

// ---- Counters

uint32_t EventCounter::value() const
{
    if (!source)
        return count;
    return offset + source->eventCounter().count - snapshot;
}

// ---- Sources

EventSourceBase::EventSourceBase(const std::string& name, const std::string& description)
    : name_(name), description_(description)
{
}

EventSourceBase::~EventSourceBase()
{
    // A registry that only lists the source would otherwise keep a dangling entry.
    if (owner_)
        owner_->removeTraceSource(this);
    if (bypassRegistered_ && bypassConsumer_)
        bypassConsumer_->unregisterSource(this, bypassRecord_);
}

uint32_t EventSourceBase::GetIndex() const
{
    return owner_ ? owner_->indexOfSource(name_.c_str()) : 0xFFFFFFFFu;
}

const XTV::v1::EventFieldType* EventSourceBase::FindField(const char* name) const
{
    if (!name)
        return nullptr;
    for (const std::unique_ptr<KQEventFieldType>& field : fields_)
        if (field->name_ == name)
            return field.get();
    return nullptr;
}

const XTV::v1::EventFieldType* EventSourceBase::GetField(uint32_t index) const
{
    return index < fields_.size() ? fields_[index].get() : nullptr;
}

XTV::v1::EventClass* EventSourceBase::CreateEventClass(uint32_t mask)
{
    // The id counter wraps from 65535 to 0.
    classes_.emplace_back(new KQEventClass(this, mask, nextEventClassId++));
    return classes_.back().get();
}

template <class Counter>
Status EventSourceBase::attachCounter(std::vector<Counter*>& counters, Counter* counter)
{
    counters.push_back(counter);
    countersChanged_ = true;
    updateEnabled();
    return XTV_STATUS_OK;
}

template <class Counter>
Status EventSourceBase::detachCounter(std::vector<Counter*>& counters, Counter* counter)
{
    if (removeFirst(counters, counter) != XTV_STATUS_OK)
        return XTV_STATUS_NOT_ATTACHED;
    countersChanged_ = true;
    updateEnabled();
    return XTV_STATUS_OK;
}

Status EventSourceBase::RegisterCounter32(uint32_t* counter)
{
    return attachCounter(counters32_, counter);
}

Status EventSourceBase::RegisterCounter64(uint64_t* counter)
{
    return attachCounter(counters64_, counter);
}

Status EventSourceBase::UnregisterCounter32(uint32_t* counter)
{
    return detachCounter(counters32_, counter);
}

Status EventSourceBase::UnregisterCounter64(uint64_t* counter)
{
    return detachCounter(counters64_, counter);
}

uint32_t EventSourceBase::maxRecordSize() const
{
    uint32_t size = 2;
    for (const std::unique_ptr<KQEventFieldType>& field : fields_)
        size += field->GetMaxSize() + (isVariableSize(*field) ? 2 : 0);
    return size;
}

void EventSourceBase::updateEnabled()
{
    if (!record_)
    {
        const uint32_t size = maxRecordSize() + 8;
        record_.reset(new uint8_t[size]());
    }
    bool enabled = !counters64_.empty() || !counters32_.empty() || !triggers_.empty();
    for (size_t i = 0; !enabled && i < classes_.size(); ++i)
        enabled = !classes_[i]->callbacks_.empty();
    const bool changed = enabled != enabled_.get();
    enabled_.set(enabled);
    updateReported();
    onConsumersChanged(countersChanged_, callbacksChanged_);
    countersChanged_ = false;
    callbacksChanged_ = false;
    if (changed)
    {
        for (bool* mirror : mirrors_)
            *mirror = enabled;
        onEnabledChanged(enabled);
    }
}

uint32_t EventSourceBase::classQuery(KQEventClass*, uint64_t, uint64_t)
{
    return 1;
}

void EventSourceBase::onEnabledChanged(bool) {}

void EventSourceBase::onConsumersChanged(bool, bool) {}

uint32_t EventSourceBase::addField(const std::string& name, const std::string& description, uint32_t type,
                                   uint16_t size, uint16_t maxSize)
{
    return adoptField(new KQEventFieldType(name, description, type, size, maxSize));
}

uint32_t EventSourceBase::addField(const std::string& name, const std::string& description,
                                   const KQEventFieldType& like)
{
    return adoptField(new KQEventFieldType(name, description, like));
}

uint32_t EventSourceBase::adoptField(KQEventFieldType* field)
{
    field->source_ = this;
    field->index_ = static_cast<uint32_t>(fields_.size());
    fields_.emplace_back(field);
    return field->index_;
}

bool EventSourceBase::addEnumConstant(uint32_t fieldIndex, uint32_t value, const char* name)
{
    return fieldIndex < fields_.size() && fields_[fieldIndex]->addEnumConstant(value, name);
}

bool EventSourceBase::removeEnumConstant(uint32_t fieldIndex, uint32_t value)
{
    return fieldIndex < fields_.size() && fields_[fieldIndex]->removeEnumConstant(value);
}

bool EventSourceBase::renameEnumConstant(uint32_t fieldIndex, uint32_t value, const char* name)
{
    return fieldIndex < fields_.size() && fields_[fieldIndex]->renameEnumConstant(value, name);
}

void EventSourceBase::registerActivationFlag(bool* flag)
{
    mirrors_.insert(flag);
    *flag = enabled_.get();
}

void EventSourceBase::unregisterActivationFlag(bool* flag)
{
    mirrors_.erase(flag);
}

void EventSourceBase::addCounterTrigger(EventCounter* counter)
{
    triggers_.push_back(counter);
    counter->source = this;
    counter->snapshot = ownCounter_.count;
    // Without this the first trigger point would only come round after 2^32 events.
    computeNextTrigger();
    countersChanged_ = true;
    updateEnabled();
}

void EventSourceBase::removeCounterTrigger(EventCounter* counter)
{
    auto it = std::find(triggers_.begin(), triggers_.end(), counter);
    if (it == triggers_.end())
        return;
    counter->count = counter->value();
    counter->source = nullptr;
    triggers_.erase(it);
    computeNextTrigger();
    countersChanged_ = true;
    updateEnabled();
}

bool EventSourceBase::wantsEvents()
{
    if (bypassState_ >= BYPASS_UNDECIDED)
        resolveBypass();
    return enabled_.get() || bypassState_ == BYPASS_ON;
}

uint32_t EventSourceBase::requestedFieldMask() const
{
    uint32_t mask = 0;
    for (const std::unique_ptr<KQEventClass>& eventClass : classes_)
        mask |= eventClass->mask_;
    return mask;
}

// ---- The fire path

void EventSourceBase::countEvent()
{
    for (uint64_t* counter : counters64_)
        ++*counter;
    for (uint32_t* counter : counters32_)
        ++*counter;
    if (ownCounter_.active)
        ++ownCounter_.count;
}

void EventSourceBase::beginEventRecord(const KQEventClass* eventClass)
{
    const uint16_t id = eventClass->id_;
    std::memcpy(record_.get(), &id, sizeof id);
    writePosition_ = record_.get() + 2;
    mask_ = eventClass->mask_;
    fieldIndex_ = 0;
    pendingLength_ = 0;
    hasPendingLength_ = false;
}

void EventSourceBase::dispatchEventRecord(const KQEventClass* eventClass)
{
    for (const KQEventClass::Callback& callback : eventClass->callbacks_)
        callback.function(callback.userData, eventClass, record_.get());
}

void EventSourceBase::processCounterTriggers()
{
    if (ownCounter_.value() != nextTrigger_)
        return;
    for (EventCounter* counter : triggers_)
        if (counter->active && counter->value() == 0)
            counter->onTrigger();
    computeNextTrigger();
}

void EventSourceBase::computeNextTrigger()
{
    const uint32_t now = ownCounter_.value();
    uint32_t nearest = 0xFFFFFFFFu;
    for (const EventCounter* counter : triggers_)
    {
        const uint32_t due = counter->snapshot - counter->offset;
        if (due != now)
            nearest = std::min(nearest, due - now);
    }
    nextTrigger_ = now + nearest;
}

const KQEventFieldType* EventSourceBase::currentField() const
{
    return fieldIndex_ < fields_.size() ? fields_[fieldIndex_].get() : nullptr;
}

void EventSourceBase::addValue(uint64_t value)
{
    const KQEventFieldType* field = currentField();
    if (!field)
        return;
    const bool selected = fieldIndex_ < 32 && (mask_ & (1u << fieldIndex_));
    switch (field->GetSize())
    {
    case 1:
    case 2:
    case 4:
    case 8:
        if (selected)
        {
            // The low-order bytes of the value, in the host's byte order.
            std::memcpy(writePosition_, &value, field->GetSize());
            writePosition_ += field->GetSize();
        }
        advanceField();
        return;
    case 16:
        if (!hasPendingLength_)
        {
            pendingLength_ = 16;
            hasPendingLength_ = true;
        }
        if (selected)
        {
            std::memcpy(writePosition_, &value, 8);
            writePosition_ += 8;
        }
        pendingLength_ -= 8;
        if (pendingLength_ == 0)
        {
            hasPendingLength_ = false;
            advanceField();
        }
        return;
    case 0:
        // A block's length; its data pointer follows as the next argument.
        if (field->GetType() != XTV::v1::FIELD_TYPE_STRING)
        {
            pendingLength_ = static_cast<int32_t>(value);
            hasPendingLength_ = true;
        }
        return;
    default:
        return;
    }
}

void EventSourceBase::addValue(const void* data, bool isText)
{
    const KQEventFieldType* field = currentField();
    if (!field)
        return;
    const bool selected = fieldIndex_ < 32 && (mask_ & (1u << fieldIndex_));
    const uint16_t maxSize = field->GetMaxSize();
    if (field->GetSize() == 8)
    {
        if (selected)
        {
            std::memcpy(writePosition_, &data, 8);
            writePosition_ += 8;
        }
        advanceField();
        return;
    }
    if (field->GetSize() != 0)
        return;
    if (field->GetType() == XTV::v1::FIELD_TYPE_STRING)
    {
        if (selected)
        {
            const char* text = isText && data ? static_cast<const char*>(data) : "";
            const size_t length = std::min<size_t>(std::strlen(text) + 1, maxSize);
            const uint16_t stored = static_cast<uint16_t>(length);
            std::memcpy(writePosition_, &stored, 2);
            std::memcpy(writePosition_ + 2, text, length - 1);
            writePosition_[2 + length - 1] = 0;
            writePosition_ += 2 + maxSize;
        }
        advanceField();
        return;
    }
    if (hasPendingLength_ && pendingLength_ >= 0)
    {
        if (selected)
        {
            const uint16_t length = static_cast<uint16_t>(std::min<int32_t>(pendingLength_, maxSize));
            std::memcpy(writePosition_, &length, 2);
            if (length > 0)
                std::memcpy(writePosition_ + 2, data, length);
            writePosition_ += 2 + maxSize;
        }
        pendingLength_ = 0;
        hasPendingLength_ = false;
    }
    advanceField();
}

// ---- The trace bypass

bool EventSourceBase::readBypassSetting()
{
    return readEnvironmentNumber("BK_TRACE_BYPASS") != 0;
}

BypassTraceConsumer* BypassPrinterHolder::get()
{
    static BypassTraceConsumer* const printer =
        qn::OstreamBypassTraceConsumer::create(std::cerr, static_cast<int32_t>(readEnvironmentNumber("BK_TRACE_BYPASS_FORMAT")));
    return printer;
}

void EventSourceBase::resolveBypass()
{
    if (bypassState_ == BYPASS_UNDECIDED)
    {
        if (bypassSetting == BYPASS_SETTING_UNREAD)
            bypassSetting = readBypassSetting() ? BYPASS_SETTING_ON : BYPASS_SETTING_OFF;
        if (bypassSetting == BYPASS_SETTING_OFF)
        {
            setBypassState(BYPASS_OFF);
            return;
        }
        bypassConsumer_ = BypassPrinterHolder::get();
        bypassRecord_ = nullptr;
        setBypassState(BYPASS_UNREGISTERED);
    }
    // A source without name and fields has nothing to print yet.
    if (bypassState_ == BYPASS_UNREGISTERED && (!name_.empty() || !fields_.empty()))
        bypassConsumer_->registerSource(this);
}

void EventSourceBase::setBypass(BypassTraceConsumer* consumer, BypassFormatRecord* record, bool on)
{
    if ((bypassState_ == BYPASS_OFF || bypassState_ == BYPASS_ON) && bypassRegistered_ && bypassConsumer_ &&
        bypassConsumer_ != consumer)
        bypassConsumer_->unregisterSource(this, bypassRecord_);
    bypassConsumer_ = consumer;
    bypassRecord_ = record;
    bypassRegistered_ = true;
    if (!consumer)
    {
        bypassRegistered_ = false;
        setBypassState(BYPASS_OFF);
    }
    else if (!record)
        setBypassState(BYPASS_UNREGISTERED);
    else
        setBypassState(on ? BYPASS_ON : BYPASS_OFF);
}

void EventSourceBase::setBypassState(BypassState state)
{
    bypassState_ = state;
    updateReported();
}

std::string EventSourceBase::getFullName() const
{
    std::string component = "<UNKNOWN COMPONENT>";
    if (owner_)
    {
        eslapi::CAInterface* found = owner_->ObtainInterface(eslapi::QEDI::IFNAME(), 0, nullptr);
        eslapi::QEDITargetInfo_t info;
        if (found && static_cast<eslapi::QEDI*>(found)->QEDIGetTargetInfo(&info) == eslapi::QEDI_STATUS_OK &&
            info.instanceName[0])
            component = info.instanceName;
        else
        {
            const char* typeName = owner_->GetComponentTypeName();
            if (typeName && typeName[0])
                component = std::string("<UNKNOWN ") + typeName + ">";
        }
    }
    return component + "." + (name_.empty() ? std::string("<UNNAMED TRACE>") : name_);
}

const char* EventSourceBase::getBypassFieldName(uint32_t field) const
{
    return field < fields_.size() ? fields_[field]->GetName() : "";
}

bool EventSourceBase::bypassFieldHasValueNames(uint32_t field) const
{
    return field < fields_.size() && fields_[field]->GetNumEnumConstants() != 0;
}

const char* EventSourceBase::getBypassFieldValueName(uint32_t field, uint64_t value) const
{
    if (field >= fields_.size() || value > 0xFFFFFFFFu)
        return nullptr;
    return fields_[field]->LookupEnumConstant(static_cast<uint32_t>(value));
}

} // namespace kq
