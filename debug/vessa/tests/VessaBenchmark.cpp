// Encoding and decoding of a 1,000-element memory-read response in both
// encodings, and a call round trip between two instances of one process.
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaJson.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaU64JsonReader.h"
#include "debug/vessa/core/VessaU64JsonWriter.h"

#include <benchmark/benchmark.h>

#include <sstream>

namespace {

using namespace vessa;
using namespace vessa::r0master;

const VessaU64JsonEncodedKey dataKey("data");
const VessaU64JsonEncodedKey errorKey("error");

void writeMemoryRead(VessaU64JsonWriter& words, const std::vector<uint64_t>& data)
{
    VessaU64JsonWriter::ResponseWriter response = words.openResponse(7);
    response.setRequestId(0x0000000700000005ull);
    response.clearResult();
    VessaU64JsonWriter::ObjectWriter result = words.openObject();
    result.writeMemberName(dataKey);
    words.writeU64Array(data);
}

std::vector<uint64_t> memoryData()
{
    std::vector<uint64_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = 0x0123456789ABCDEFull * (i + 1);
    return data;
}

void BM_MemoryReadResponseWords(benchmark::State& state)
{
    const std::vector<uint64_t> data = memoryData();
    std::vector<uint64_t> values;
    for (auto _ : state) {
        VessaU64JsonWriter words;
        writeMemoryRead(words, data);
        VessaU64JsonReader reader(words.data(), words.size());
        VessaU64JsonReader::ResponseReader response = reader.readResponse();
        VessaU64JsonReader result = response.getResult();
        VessaU64JsonReader::ObjectReader object = result.openObject();
        object.readRequiredU64Array(dataKey, values);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemoryReadResponseWords);

void BM_MemoryReadResponseJson(benchmark::State& state)
{
    const std::vector<uint64_t> data = memoryData();
    std::vector<uint64_t> values;
    for (auto _ : state) {
        VessaU64JsonWriter words;
        writeMemoryRead(words, data);
        std::ostringstream text;
        u64JsonToJson(1, words.data(), words.size(), text);
        VessaU64JsonWriter parsed;
        jsonToU64Json(text.str(), parsed);
        VessaU64JsonReader reader(parsed.data(), parsed.size());
        VessaU64JsonReader::ResponseReader response = reader.readResponse();
        VessaU64JsonReader result = response.getResult();
        VessaU64JsonReader::ObjectReader object = result.openObject();
        object.readRequiredU64Array(dataKey, values);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MemoryReadResponseJson);

// Goal: under 5 us for a call between two instances served on the calling thread.
void BM_SameProcessCallRoundTrip(benchmark::State& state)
{
    VessaCoreConnection connection;
    VessaInstance caller(&connection, "client.bench", VessaInstance::marshalRequests);
    VessaInstance target(&connection, "component.bench", VessaInstance::marshalRequests);
    const VessaU64JsonEncodedKey payloadKey("payload");
    for (auto _ : state) {
        VessaRequest request;
        request.beginRequest("instance_ping", target.getInstanceId());
        request.writeParam(payloadKey, VessaValue(uint64_t(42)));
        caller.getThrowingSender().send(request);
        benchmark::DoNotOptimize(request.resultReader.readNumberU64());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SameProcessCallRoundTrip);

} // namespace
