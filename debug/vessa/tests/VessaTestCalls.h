// Calls from a test's own instance, written as JSON text and answered as text.
#pragma once

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaJson.h"
#include "debug/vessa/core/VessaMessages.h"

#include <sstream>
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

} // namespace vessa_test
