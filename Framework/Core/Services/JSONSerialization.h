// The three serializers of checkpoint streams over a JSON document: the writer
// (JSONSerialization<0>) builds it, the reader (<1>) assigns the stored values
// to the caller's variables, and the checker (<2>) compares them with the
// caller's values and reports each difference.
#pragma once

#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/eslapi/SerializationInterface.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cp {

template <int Mode> class JSONSerialization : public SerializationInterface
{
public:
    // A document that starts as an empty object.
    explicit JSONSerialization(Callback* callback);
    // A document that starts as a copy of root.
    JSONSerialization(Callback* callback, const kq::JSONValue& root);

    void report(const char* text) override;

    void field(const char* name, std::string& value) override;
    void field(const char* name, bool& value) override;
    void field(const char* name, double& value) override;
    void field(const char* name, int64_t& value) override;
    void field(const char* name, int32_t& value) override;
    void field(const char* name, int16_t& value) override;
    void field(const char* name, int8_t& value) override;
    void field(const char* name, uint64_t& value) override;
    void field(const char* name, uint32_t& value) override;
    void field(const char* name, uint16_t& value) override;
    void field(const char* name, uint8_t& value) override;

    void start_object(const char* name) override;
    void end_object(const char* name) override;
    void start_array(const char* name, uint64_t* count) override;
    void end_array(const char* name) override;

    bool is_saving() override { return Mode != 1; }

    const kq::JSONValue& root() const { return root_; }
    // A value the checker found differing: where, as stored and as given.
    struct Difference
    {
        std::string path;
        std::string stored;
        std::string given;
    };
    // The checker's result: false once any compared value differed.
    bool consistent() const { return consistent_; }
    // What differed, in the order compared.
    const std::vector<Difference>& differences() const { return differences_; }
    // The reader of a stream saved whole: no record of it is optional
    // (cp::openOptionalObject).
    void requireEveryRecord() { everyRecord_ = true; }
    bool requiresEveryRecord() const { return everyRecord_; }

private:
    template <typename T> void transfer(const char* name, T& value);
    void append(const char* operation, const char* name, const kq::JSONValue& value, bool container);
    kq::JSONValue& lookup(const char* operation, const char* name);
    void start(const char* operation, const char* name, bool array, uint64_t* count);
    void close(const char* name, bool array);
    std::string path(const char* name) const;

    kq::JSONValue root_;
    // The enclosing containers, innermost last, each with the index to resume
    // at when the container opened inside it closes.
    std::vector<std::pair<kq::JSONValue*, uint64_t>> stack_;
    kq::JSONValue* current_;
    uint64_t index_;
    bool consistent_;
    std::vector<Difference> differences_;
    bool everyRecord_ = false;
    Callback* callback_;
};

extern template class JSONSerialization<0>;
extern template class JSONSerialization<1>;
extern template class JSONSerialization<2>;

} // namespace cp
