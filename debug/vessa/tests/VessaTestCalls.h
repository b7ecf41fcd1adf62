// Calls from a test's own instance, written as JSON text and answered as text.
#pragma once

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaJson.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaU64JsonWriter.h"

#include <sstream>
#include <vector>
#include <string>

namespace vessa_test {

struct Answer {
    int32_t status = 0;
    // The result, or the error text, as compact JSON.
    std::string text;
};

// Calls method on target with the members of the JSON object params.
inline Answer call(vessa::r0master::VessaInstance& from, uint64_t target, const std::string& method,
                   const std::string& params = "{}")
{
    using namespace vessa;
    r0master::VessaRequest request;
    request.beginRequest(method, target);
    VessaU64JsonWriter words;
    jsonToU64Json(params, words);
    VessaU64JsonReader reader(words.data(), words.size());
    VessaU64JsonReader::ObjectReader members = reader.openObject();
    std::string name;
    VessaValue value;
    while (members.nextMember(name, value))
        request.writeParam(VessaU64JsonEncodedKey(name.c_str()), value);
    Answer answer;
    answer.status = from.getNonThrowingSender().send(request);
    if (answer.status == E_ok) {
        std::ostringstream text;
        u64JsonToJson(0, request.resultReader.position(), size_t(request.resultReader.end() - request.resultReader.position()),
                      text);
        answer.text = text.str();
    } else {
        answer.text = request.getErrorText();
    }
    return answer;
}

// Records every callback it is sent: its time and its fields as text.
struct Collector {
    std::vector<std::string> seen;
    void collect(vessa::r0master::VessaReceivedRequest& request)
    {
        vessa::r0master::EventFields fields;
        request.readRequiredObjectMap(vessa::VessaU64JsonEncodedKey("fields"), fields);
        uint64_t time = 0;
        request.readOptionalU64(vessa::VessaU64JsonEncodedKey("time"), time);
        std::string text = std::to_string(time) + ":";
        for (const auto& field : fields)
            text += " " + field.first + "=" + (field.second.getType() == vessa::VessaValue::String
                                                   ? field.second.getString()
                                                   : std::to_string(field.second.getScalar()));
        seen.push_back(text);
        request.sendResult(owner->getOutgoingInterface(), vessa::VessaValue());
    }
    vessa::r0master::VessaInstance* owner = nullptr;
};

} // namespace vessa_test
