#include "Framework/Core/Services/JSONSerialization.h"

#include <sstream>

namespace cp {

namespace {

typedef kq::JSONValue::SerializationException SerializationException;

// The caller's name in double quotes; nothing for an unnamed item.
std::string quoted(const char* name) { return name ? "\"" + std::string(name) + "\"" : std::string(); }

SerializationException unnamedInObject(const char* operation)
{
    return SerializationException(std::string(operation) +
                                  "() current container is an object, so members must be named");
}

SerializationException namedInArray(const char* operation, const char* name, const char* arguments)
{
    return SerializationException(std::string(operation) + "(" + quoted(name) + arguments +
                                  ") current container is an array, so cannot have named members");
}

} // namespace

template <int Mode>
JSONSerialization<Mode>::JSONSerialization(Callback* callback)
    : root_(kq::JSONValue::makeObject()), current_(&root_), index_(0), consistent_(false), callback_(callback)
{
}

template <int Mode>
JSONSerialization<Mode>::JSONSerialization(Callback* callback, const kq::JSONValue& root)
    : root_(root), current_(&root_), index_(0), consistent_(Mode == 2), callback_(callback)
{
}

template <int Mode> void JSONSerialization<Mode>::report(const char* text)
{
    if (callback_)
        callback_->message(text);
}

#define KQ_JSON_SERIALIZATION_FIELD(T)                                                                            \
    template <int Mode> void JSONSerialization<Mode>::field(const char* name, T& value) { transfer(name, value); }

KQ_JSON_SERIALIZATION_FIELD(std::string)
KQ_JSON_SERIALIZATION_FIELD(bool)
KQ_JSON_SERIALIZATION_FIELD(double)
KQ_JSON_SERIALIZATION_FIELD(int64_t)
KQ_JSON_SERIALIZATION_FIELD(int32_t)
KQ_JSON_SERIALIZATION_FIELD(int16_t)
KQ_JSON_SERIALIZATION_FIELD(int8_t)
KQ_JSON_SERIALIZATION_FIELD(uint64_t)
KQ_JSON_SERIALIZATION_FIELD(uint32_t)
KQ_JSON_SERIALIZATION_FIELD(uint16_t)
KQ_JSON_SERIALIZATION_FIELD(uint8_t)

#undef KQ_JSON_SERIALIZATION_FIELD

template <int Mode>
template <typename T>
void JSONSerialization<Mode>::transfer(const char* name, T& value)
{
    if constexpr (Mode == 0) {
        append("field", name, kq::JSONValue(value), false);
    } else {
        const T stored = lookup("field", name).template get<T>();
        if (current_->isArray())
            ++index_;
        if constexpr (Mode == 1) {
            value = stored;
        } else if (!(stored == value)) {
            // Streamed as they are, 8-bit values print as characters and bools as 1 or 0.
            consistent_ = false;
            std::ostringstream storedText, givenText;
            storedText << stored;
            givenText << value;
            differences_.push_back({path(name), storedText.str(), givenText.str()});
            const Difference& difference = differences_.back();
            report((difference.path + " is inconsistent: Expected " + difference.stored + ", found " +
                    difference.given)
                       .c_str());
        }
    }
}

template <int Mode>
void JSONSerialization<Mode>::append(const char* operation, const char* name, const kq::JSONValue& value,
                                     bool container)
{
    if (current_->isArray()) {
        if (name)
            throw namedInArray(operation, name, container ? "" : ", ...");
        current_->pushBack(value);
        if (container) {
            stack_.push_back(std::make_pair(current_, index_ + 1));
            current_ = &current_->at(current_->arraySize() - 1);
            index_ = 0;
        } else {
            ++index_;
        }
        return;
    }
    if (!name) {
        if (container)
            throw unnamedInObject(operation);
        throw SerializationException("field(...) current container is an object, so members must be named");
    }
    std::pair<kq::JSONValue::ObjectMap::iterator, bool> inserted = current_->insert(name, value);
    if (!inserted.second)
        throw SerializationException((container ? "member " : "field ") + quoted(name) + " already exists");
    if (container) {
        stack_.push_back(std::make_pair(current_, index_ + 1));
        current_ = &inserted.first->second;
        index_ = 0;
    }
}

template <int Mode> kq::JSONValue& JSONSerialization<Mode>::lookup(const char* operation, const char* name)
{
    // An unnamed element is looked for in an array, a named one in an object;
    // a value of another kind fails as the container the caller expected.
    if (current_->isArray() || (!name && !current_->isObject()))
        return current_->at(index_);
    if (!name)
        throw unnamedInObject(operation);
    return current_->at(name);
}

template <int Mode>
void JSONSerialization<Mode>::start(const char* operation, const char* name, bool array, uint64_t* count)
{
    if constexpr (Mode == 0) {
        append(operation, name, array ? kq::JSONValue::makeArray(0) : kq::JSONValue::makeObject(), true);
    } else {
        kq::JSONValue& element = lookup(operation, name);
        stack_.push_back(std::make_pair(current_, index_ + 1));
        current_ = &element;
        index_ = 0;
        if (array && count && element.isArray())
            *count = element.arraySize();
    }
}

template <int Mode> void JSONSerialization<Mode>::start_object(const char* name)
{
    start("start_object", name, false, nullptr);
}

template <int Mode> void JSONSerialization<Mode>::start_array(const char* name, uint64_t* count)
{
    start("start_array", name, true, count);
}

template <int Mode> void JSONSerialization<Mode>::end_object(const char* name) { close(name, false); }

template <int Mode> void JSONSerialization<Mode>::end_array(const char* name) { close(name, true); }

template <int Mode> void JSONSerialization<Mode>::close(const char* name, bool array)
{
    const char* operation = array ? "end_array" : "end_object";
    const std::string call = std::string(operation) + "(" + quoted(name) + ")";
    if (Mode != 0 && array && current_->arraySize() != index_) {
        throw SerializationException(call + " called before all elements were consumed. " + std::to_string(index_) +
                                     "items consumed but array has " + std::to_string(current_->arraySize()) +
                                     " elements");
    }
    if (stack_.empty())
        throw SerializationException(call + " has no matching " + (array ? "start_array" : "start_object"));

    // The enclosing container is restored before the checks, so that the
    // serializer stands there after an error.
    const kq::JSONValue* closed = current_;
    current_ = stack_.back().first;
    index_ = stack_.back().second;
    stack_.pop_back();

    if (current_->isObject()) {
        if (!name)
            throw unnamedInObject(operation);
        if (array && !closed->isArray())
            throw SerializationException(call + " current item is an object not an array");
        if (!array && !closed->isObject())
            throw SerializationException(call + " current item is an array not an object");
        if (&current_->at(name) != closed)
            throw SerializationException(call + " does not match current " + (array ? "array" : "object"));
    } else if (current_->isArray() && name) {
        throw namedInArray(operation, name, "");
    }
}

template <int Mode> std::string JSONSerialization<Mode>::path(const char* name) const
{
    std::string text;
    bool keyPrinted = false;
    for (size_t level = 0; level < stack_.size(); ++level) {
        const kq::JSONValue* container = stack_[level].first;
        const kq::JSONValue* child = level + 1 < stack_.size() ? stack_[level + 1].first : current_;
        if (container->isArray()) {
            text += "[" + std::to_string(stack_[level].second - 1) + "]";
        } else if (container->isObject()) {
            const char* key = "<invalid>";
            for (kq::JSONValue::ObjectMap::const_iterator it = container->objectBegin();
                 it != container->objectEnd(); ++it) {
                if (&it->second == child) {
                    key = it->first.c_str();
                    break;
                }
            }
            if (keyPrinted)
                text += ".";
            text += key;
            keyPrinted = true;
        }
    }
    if (current_->isArray())
        text += "[" + std::to_string(index_ - 1) + "]";
    if (name) {
        if (keyPrinted)
            text += ".";
        text += name;
    }
    return text;
}

template class JSONSerialization<0>;
template class JSONSerialization<1>;
template class JSONSerialization<2>;

} // namespace cp
