#include "debug/vessa/transport/VessaRpcAdapterTcp.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaJson.h"
#include "debug/vessa/core/VessaLargeBuffer.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaText.h"
#include "debug/vessa/core/VessaU64JsonReader.h"
#include "debug/vessa/core/VessaU64JsonWriter.h"
#include "debug/vessa/transport/VessaTcpSocket.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace vessa {
namespace impl {

using namespace r0master;

namespace {

const char* const headerEnd = "\r\n\r\n";
const char* const errorPrefix = "VessaTcpServer::handleIncomingMessagesFromClient(): ";
const std::string okText = "VessaRpc/1.0 200 OK\r\nSupported-Formats: VessaU64Json, VessaJson, JsonRpcOverHttp\r\n\r\n";
const std::string missingStartLine = "VessaRpc/1.0 400 Bad Request (missing start-line)\r\n\r\n";
const std::string invalidStartLine = "VessaRpc/1.0 400 Bad Request (invalid start-line)\r\n\r\n";
const std::string methodNotAllowed =
    "VessaRpc/1.0 405 Method Not Allowed (please specify CONNECT)\r\nAllow: CONNECT\r\n\r\n";
const std::string notFound = "VessaRpc/1.0 404 Not found (please always specify '/' as path)\r\n\r\n";
const std::string httpVersion = "VessaRpc/1.0 400 HTTP version not supported\r\n\r\n";
const std::string onlyVessaRpc = "VessaRpc/1.0 505 Only supporting VessaRpc protocol\r\n\r\n";
const std::string vessaRpcVersion = "VessaRpc/1.0 505 VessaRpc version not supported\r\n\r\n";
const std::string noFormat = "VessaRpc/1.0 501 Not implemented (server does not support any of the formats supported "
                             "by the client)\r\n\r\n";
const std::string headerTooLarge = "VessaRpc/1.0 431 Request Header Fields Too Large\r\n\r\n";
const std::string handshakeTimeout = "VessaRpc/1.0 408 Request Timeout\r\n\r\n";
const std::string clientRequest = "CONNECT / VessaRpc/1.0\r\nSupported-Formats: VessaU64Json, VessaJson\r\n\r\n";
const size_t minimumFrameBytes = 20;
const VessaU64JsonEncodedKey channelIdKey("channelId");

uint64_t nowMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// The method a request or notification calls; empty when its header cannot
// be read, which its receiver answers as it answers any such message.
std::string methodOf(const uint64_t* words)
{
    try {
        return VessaReceivedRequest(words).getMethod();
    } catch (const VessaErrorException&) {
        return std::string();
    }
}

std::string trimHeaderText(const std::string& text)
{
    static const char* const blanks = " \t\n\r\v";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::vector<std::string> headerLines(const std::string& header)
{
    std::vector<std::string> lines;
    for (const std::string& line : split(header, '\n'))
        lines.push_back(trimHeaderText(line));
    return lines;
}

std::vector<std::string> startLineWords(const std::vector<std::string>& lines)
{
    std::vector<std::string> words;
    if (lines.empty())
        return words;
    for (const std::string& word : split(lines[0], ' ', 2))
        words.push_back(trimHeaderText(word));
    return words;
}

// An unsigned decimal number within [text, end) as strtoull reads it (blanks
// and a sign before the digits; too large a value saturates); false when no
// digit was read.
bool readDecimal(const char* text, const char* end, uint64_t& value, const char*& stop)
{
    const char* at = text;
    while (at != end && std::isspace(static_cast<unsigned char>(*at)))
        ++at;
    bool negative = false;
    if (at != end && (*at == '+' || *at == '-'))
        negative = *at++ == '-';
    const char* const digits = at;
    bool overflow = false;
    value = 0;
    for (; at != end && *at >= '0' && *at <= '9'; ++at) {
        const uint64_t digit = uint64_t(*at - '0');
        overflow = overflow || value > (~uint64_t(0) - digit) / 10;
        value = value * 10 + digit;
    }
    if (at == digits) {
        stop = text;
        value = 0;
        return false;
    }
    stop = at;
    if (overflow)
        value = ~uint64_t(0);
    else if (negative)
        value = uint64_t(0) - value;
    return true;
}

std::string jsonQuoted(const std::string& text)
{
    return toJsonString(text, true);
}

// A stream's output appended to a string, which grows as a string does.
class AppendingBuffer : public std::streambuf
{
public:
    explicit AppendingBuffer(std::string& text) : text(text) {}

protected:
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof())
            text.push_back(char(c));
        return c;
    }
    std::streamsize xsputn(const char* bytes, std::streamsize count) override
    {
        text.append(bytes, size_t(count));
        return count;
    }

private:
    std::string& text;
};

} // namespace

VessaRpcAdapterTcp::VessaRpcAdapterTcp(const VessaLogger* logger)
    : logger(*logger), worker("VessaConnText", [this] {
          // The socket thread may wait for the worker to end a closed
          // connection.
          if (socketSet)
              socketSet->stopWaitForEvent();
      })
{
}

VessaRpcAdapterTcp::~VessaRpcAdapterTcp()
{
    worker.stop();
    releaseChannel();
}

void VessaRpcAdapterTcp::releaseChannel()
{
    if (!connection || channelId == ~uint64_t(0))
        return;
    const uint64_t released = channelId;
    channelId = ~uint64_t(0);
    try {
        connection->unregisterChannel(released);
    } catch (const VessaErrorException& error) {
        logger.error("VessaRpcAdapterTcp: unregistering channel %llu failed: %s\n", (unsigned long long)released,
                     error.what());
    }
}

int32_t VessaRpcAdapterTcp::init(VessaTcpSocket* socket, VessaTcpSocketSet* socketSet,
                                 VessaConnectionInterface* connection, int verbosity,
                                 const std::shared_ptr<void>& owner)
{
    this->verbosity = verbosity;
    if (!socket || !socket->isConnected())
        return E_socket_error;
    this->socket = socket;
    this->socketSet = socketSet;
    this->connection = connection;
    vessaInterface = connection->getVessaInterface();
    channelId = owner ? connection->registerSharedChannel(std::shared_ptr<VessaInterface>(owner, this))
                      : connection->registerChannel(this);
    handshakeStartMs = nowMs();
    return E_ok;
}

int32_t VessaRpcAdapterTcp::initForServer(VessaTcpSocket* socket, VessaTcpSocketSet* socketSet,
                                          VessaConnectionInterface* connection, int verbosity,
                                          const std::shared_ptr<void>& owner)
{
    const int32_t code = init(socket, socketSet, connection, verbosity, owner);
    if (code == E_ok) {
        role = Server;
        state = Handshake;
    }
    return code;
}

int32_t VessaRpcAdapterTcp::initForClient(VessaTcpSocket* socket, VessaTcpSocketSet* socketSet,
                                          VessaConnectionInterface* connection, int verbosity,
                                          const std::shared_ptr<void>& owner)
{
    const int32_t code = init(socket, socketSet, connection, verbosity, owner);
    if (code == E_ok)
        role = Client;
    return code;
}

int32_t VessaRpcAdapterTcp::closeConnection()
{
    int32_t code = E_ok;
    if (socket && socket->isConnected())
        code = socket->close();
    state = Closed;
    return code;
}

void VessaRpcAdapterTcp::reportLostRequests()
{
    std::vector<uint64_t> ids;
    {
        std::lock_guard<std::mutex> guard(adapterMutex);
        lost = true;
        ids.swap(pendingRequestIds);
    }
    for (uint64_t id : ids) {
        const std::vector<uint64_t> response =
            makeErrorResponse(id, E_not_connected, "Connection lost while waiting for a response");
        vessaInterface->vessaHandleMessage(response.data());
    }
}

bool VessaRpcAdapterTcp::handshakeExpired() const
{
    return state == Handshake && nowMs() >= handshakeDeadline();
}

// ---- Handshake --------------------------------------------------------------

void VessaRpcAdapterTcp::parseHeaderLines(const std::vector<std::string>& lines, const std::vector<std::string>& words)
{
    formatsSupportedByPeer = 0;
    const std::string first = words.empty() ? std::string() : words[0];
    if (first == "CONNECT" || first == "VessaRpc/1.0") {
        static const struct {
            const char* name;
            uint64_t bit;
        } formats[] = {{"VessaU64Json", 0x1}, {"VessaCbor", 0x1}, {"VessaJson", 0x4}, {"JsonRpcOverHttp", 0x8}};
        for (size_t i = 1; i < lines.size(); ++i) {
            if (!startsWith(lines[i], "Supported-Formats:"))
                continue;
            for (const std::string& item : split(lines[i].substr(18), ',')) {
                const std::string name = trimHeaderText(item);
                for (const auto& format : formats)
                    if (name == format.name)
                        formatsSupportedByPeer |= format.bit;
            }
        }
    } else if (first == "POST") {
        formatsSupportedByPeer = 0x8;
    } else if (first == "GET" || first == "HTTP/1.1") {
        bool upgrade = false;
        std::string key;
        for (size_t i = 1; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (equalsIgnoreCase(line, "Upgrade: websocket"))
                upgrade = true;
            else if (startsWithIgnoreCase(line, "Sec-WebSocket-Key: "))
                key = line.substr(19);
            else if (startsWithIgnoreCase(line, "Sec-WebSocket-Accept: "))
                key = line.substr(22);
            else if (startsWithIgnoreCase(line, "Sec-WebSocket-Protocol:"))
                for (const std::string& item : split(line.substr(23), ',')) {
                    const std::string name = trimHeaderText(item);
                    if (name == "VessaU64Json")
                        formatsSupportedByPeer |= 0x10;
                    else if (name == "VessaJson")
                        formatsSupportedByPeer |= 0x20;
                }
        }
        if (upgrade && !key.empty())
            selectEffectiveFormat();
        formatsSupportedByPeer = 0;
    }
}

int32_t VessaRpcAdapterTcp::selectEffectiveFormat()
{
    int chosen;
    if (formatsSupportedByPeer & (uint64_t(1) << preferredFormat)) {
        chosen = preferredFormat;
    } else if (formatsSupportedByPeer == 0) {
        return E_not_compatible;
    } else {
        chosen = __builtin_ctzll(formatsSupportedByPeer);
    }
    if (chosen == WebSocketVessaU64Json || chosen == WebSocketVessaJson) {
        logger.warning("WebSockets connection requested but SHA-1 algorithm is not available\n");
        return E_not_compatible;
    }
    effectiveSendingFormat = chosen;
    return E_ok;
}

int32_t VessaRpcAdapterTcp::parseHeader(std::string& errorResponse)
{
    errorResponse.clear();
    const std::string_view data = socket->receivedData();
    const size_t end = data.find(headerEnd);
    const std::string headerText(data.substr(0, end));
    const size_t headerLength = end == std::string::npos ? data.size() : end + 4;
    if (verbosity > 0)
        logger.info("VessaRpcAdapterTcp::parseHeader(): got headerText='%s'\n", jsonQuoted(headerText).c_str());
    const bool server = role == Server;
    const std::vector<std::string> lines = headerLines(headerText);
    if (lines.empty()) {
        errorResponse = server ? missingStartLine : headerText;
        socket->consumeReceivedData(headerLength);
        return E_not_compatible;
    }
    const std::vector<std::string> words = startLineWords(lines);
    const bool keep = server && !words.empty() && words[0] == "POST";
    if (!keep)
        socket->consumeReceivedData(headerLength);
    if (words.size() < 3) {
        if (keep)
            socket->consumeReceivedData(headerLength);
        errorResponse = server ? invalidStartLine : headerText;
        return E_not_compatible;
    }
    if (!server) {
        if (!((words[0] == "VessaRpc/1.0" && words[1] == "200") || (words[0] == "HTTP/1.1" && words[1] == "101"))) {
            errorResponse = headerText;
            return E_not_compatible;
        }
    } else if (words[0] == "CONNECT") {
        if (words[1] != "/")
            errorResponse = notFound;
        else if (!startsWith(words[2], "VessaRpc/"))
            errorResponse = onlyVessaRpc;
        else if (words[2] != "VessaRpc/1.0")
            errorResponse = vessaRpcVersion;
    } else if (words[0] == "POST" || words[0] == "GET") {
        if (words[1] != "/")
            errorResponse = notFound;
        else if (words[2] != "HTTP/1.1")
            errorResponse = httpVersion;
    } else {
        errorResponse = methodNotAllowed;
    }
    if (!errorResponse.empty()) {
        // A refused POST leaves nothing for the frame reader.
        if (keep)
            socket->consumeReceivedData(headerLength);
        return E_not_compatible;
    }
    parseHeaderLines(lines, words);
    if (verbosity > 0)
        logger.info("VessaRpcAdapterTcp::parseHeader(): formatsSupportedByPeer=0x%llx (bitfield)\n",
                     (unsigned long long)formatsSupportedByPeer);
    if (selectEffectiveFormat() != E_ok) {
        if (keep)
            socket->consumeReceivedData(headerLength);
        errorResponse = server ? noFormat : headerText;
        return E_not_compatible;
    }
    return E_ok;
}

void VessaRpcAdapterTcp::refuse(const std::string& statusText)
{
    socket->appendToSendBuffer(statusText.data(), statusText.size());
    flushSendBuffer();
    // Linger so that the refusal goes out before the close.
    VessaTcpSocketSet linger(&logger, verbosity);
    linger.addSocket(socket);
    const uint64_t start = nowMs();
    socket->sendReceive();
    while (socket->isConnected() && socket->hasPendingSendData()) {
        const uint64_t passed = nowMs() - start;
        if (passed >= 1000)
            break;
        linger.waitForEvent(int(1000 - passed));
        socket->sendReceive();
    }
    if (socket->isConnected())
        socket->close();
    state = Closed;
}

void VessaRpcAdapterTcp::tryToEstablishConnectionFromServerSide()
{
    if (verbosity > 0)
        logger.info("VessaRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): enter (state=%d)\n", int(state));
    if (!socket->isConnected()) {
        state = Closed;
        if (verbosity > 0)
            logger.info("VessaRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): state=%d\n", int(state));
    } else if (state == Closed) {
        if (verbosity > 0)
            logger.info("VessaRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): state=%d\n", int(state));
        state = Handshake;
    }
    if (state == Handshake && !socket->hasPendingSendData()) {
        const size_t size = socket->pendingReceivedSize();
        const size_t end = socket->receivedData().find(headerEnd);
        if (end == std::string::npos) {
            // A header may not grow or wait for ever.
            if (size > maxHeaderBytes) {
                logger.error("VessaRpcAdapterTcp: handshake header larger than %zu bytes refused\n", maxHeaderBytes);
                refuse(headerTooLarge);
            } else if (handshakeExpired()) {
                logger.error("VessaRpcAdapterTcp: no handshake within %llu ms\n",
                              (unsigned long long)handshakeTimeoutMs);
                refuse(handshakeTimeout);
            }
        } else if (end > maxHeaderBytes) {
            logger.error("VessaRpcAdapterTcp: handshake header larger than %zu bytes refused\n", maxHeaderBytes);
            refuse(headerTooLarge);
        } else {
            std::string errorResponse;
            const int32_t code = parseHeader(errorResponse);
            if (verbosity > 0)
                logger.info("VessaRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): parseHeader()=%s, "
                             "errorResponse='%s'\n",
                             errorCodeToString(code).c_str(), jsonQuoted(errorResponse).c_str());
            if (code != E_ok) {
                refuse(errorResponse);
            } else {
                if (effectiveSendingFormat == VessaU64Json || effectiveSendingFormat == VessaJson) {
                    socket->appendToSendBuffer(okText.data(), okText.size());
                    flushSendBuffer();
                }
                state = Connected;
                if (verbosity > 0)
                    logger.info("VessaRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): state=%d\n",
                                 int(state));
            }
        }
    }
    if (verbosity > 0)
        logger.info("VessaRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): leave (state=%d)\n", int(state));
}

int32_t VessaRpcAdapterTcp::handshakeClient(std::string& errorResponse, uint32_t timeoutMs)
{
    if (!socket || !socket->isConnected() || role == Server || state != Closed)
        return E_socket_error;
    socket->appendToSendBuffer(clientRequest.data(), clientRequest.size());
    flushSendBuffer();
    VessaTcpSocketSet wait(&logger, verbosity);
    wait.addSocket(socket);
    const uint64_t start = nowMs();
    if (verbosity > 0)
        logger.info("VessaRpcAdapterTcp::handshakeClient(): sending CONNECT and waiting for response\n");
    for (;;) {
        socket->sendReceive();
        if (!socket->hasPendingSendData() && socket->receivedData().find(headerEnd) != std::string::npos)
            break;
        const int64_t remaining = int64_t(start + timeoutMs) - int64_t(nowMs());
        if (remaining <= 0 || !socket->isConnected()) {
            if (verbosity > 0)
                logger.info("VessaTcpClient::handshakeClient(): timeout (no response for %d ms, "
                             "peekPendingReceivedData()='%s')\n",
                             int(timeoutMs), socket->peekPendingReceivedData().c_str());
            return E_timeout;
        }
        wait.waitForEvent(int(remaining));
    }
    const int32_t code = parseHeader(errorResponse);
    if (code != E_ok) {
        closeConnection();
        return code;
    }
    state = Connected;
    if (verbosity > 0)
        logger.info("VessaRpcAdapterTcp::handshakeClient(): connected (effectiveSendingFormat=%d)\n",
                     effectiveSendingFormat);
    return E_ok;
}

// ---- Receiving --------------------------------------------------------------

void VessaRpcAdapterTcp::dispatchJson(const char* text, size_t length)
{
    guarded(logger, "VessaRpcAdapterTcp::handleIncomingMessage()", [&] {
        VessaU64JsonWriter words;
        try {
            jsonToU64Json(text, length, words);
        } catch (const VessaErrorException& error) {
            logger.error("%sVessaJson: Error while parsing JSON:\n%s\n", errorPrefix, error.what());
            return;
        }
        if (!words.empty())
            handleIncomingMessage(words.data(), words.size());
    });
}

void VessaRpcAdapterTcp::dispatchWords(std::string_view payload)
{
    guarded(logger, "VessaRpcAdapterTcp::handleIncomingMessage()", [&] {
        // Copied to give the words their alignment.
        std::vector<uint64_t> words(payload.size() / 8);
        std::memcpy(words.data(), payload.data(), payload.size());
        handleIncomingMessage(words.data(), words.size());
    });
}

size_t VessaRpcAdapterTcp::skipGarbage(size_t count)
{
    resyncGarbage += count;
    return count;
}

size_t VessaRpcAdapterTcp::dropBroken(size_t count, const std::string& line)
{
    if (!resyncReported)
        logger.error("%s%s", errorPrefix, line.c_str());
    resyncReported = true;
    return count;
}

void VessaRpcAdapterTcp::endResyncRun()
{
    if (resyncGarbage)
        logger.error("%sSkipping %zu bytes of received garbage. Re-syncing.\n", errorPrefix, resyncGarbage);
    resyncGarbage = 0;
    resyncReported = false;
}

size_t VessaRpcAdapterTcp::readHttpMessage(std::string_view data)
{
    if (!startsWith(data, "POST ") && !startsWith(data, "HTTP/1.1 ")) {
        const size_t next = std::min(data.find("HTTP/1.1 "), data.find("POST "));
        return skipGarbage(next == std::string::npos ? data.size() - 8 : next);
    }
    const size_t end = data.find(headerEnd);
    if (end == std::string::npos) {
        if (data.size() <= maxHeaderBytes)
            return 0;
        return dropBroken(5, stringprintf("Received message of with implausible size (%llu). Ignoring.\n",
                                          (unsigned long long)data.size()));
    }
    const std::vector<std::string> lines = headerLines(std::string(data.substr(0, end)));
    const std::vector<std::string> words = startLineWords(lines);
    if (words.size() < 3)
        return dropBroken(5, "Parse error in parsing HTTP header.\n");
    uint64_t bodyLength = 0;
    bool lengthGiven = false;
    bool unreadable = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        // A body sent in chunks, or whose length is named in other letters,
        // cannot be told from what follows it.
        if (startsWithIgnoreCase(lines[i], "Transfer-Encoding:") ||
            (!lengthGiven && startsWithIgnoreCase(lines[i], "Content-Length:") &&
             !startsWith(lines[i], "Content-Length:")))
            unreadable = true;
        if (lengthGiven || !startsWith(lines[i], "Content-Length:"))
            continue;
        lengthGiven = true;
        const std::string rest = lines[i].substr(15);
        const std::string value = trimHeaderText(rest.substr(0, rest.find(',')));
        const char* stop;
        if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0])) ||
            !readDecimal(value.data(), value.data() + value.size(), bodyLength, stop))
            bodyLength = 0;
    }
    if (unreadable && words[0] == "POST") {
        logger.error("%sHTTP body of unknown length refused.\n", errorPrefix);
        endResyncRun();
        refuse(noFormat);
        return 0;
    }
    if (bodyLength > maxFrameBytes)
        return dropBroken(5, stringprintf("Received message of with implausible size (%llu). Ignoring.\n",
                                          (unsigned long long)bodyLength));
    const size_t total = end + 4 + size_t(bodyLength);
    if (data.size() < total) {
        logger.info("VessaTcpServer::handleIncomingMessagesFromClient(): Waiting for full content.\n");
        awaitedFrameBytes = total;
        return 0;
    }
    endResyncRun();
    const std::string_view body = data.substr(end + 4, size_t(bodyLength));
    if (words[0] == "HTTP/1.1" && words[1] != "200")
        logger.error("%sReceive HTTP error code %s\nMessage: %s", errorPrefix, lines[0].substr(9).c_str(),
                      std::string(body).c_str());
    else
        foundText = body;
    return total;
}

size_t VessaRpcAdapterTcp::readVessaFrame(std::string_view data)
{
    static const std::string_view jsonPrefix = "VessaJson:";
    static const std::string_view wordPrefix = "VessaU64Json:";
    if (startsWith(data, jsonPrefix)) {
        uint64_t length = 0;
        const char* stop;
        const char* const dataEnd = data.data() + data.size();
        if (!readDecimal(data.data() + jsonPrefix.size(), dataEnd, length, stop) || stop == dataEnd || *stop != ':')
            return dropBroken(jsonPrefix.size(), "Parse error in parsing length of VessaJson message.\n");
        if (length > maxFrameBytes)
            return dropBroken(jsonPrefix.size(), stringprintf("Received message of with implausible size (%llu). "
                                                              "Ignoring.\n",
                                                              (unsigned long long)length));
        const size_t textStart = size_t(stop + 1 - data.data());
        const size_t total = textStart + size_t(length) + 1;
        if (data.size() < total) {
            awaitedFrameBytes = total;
            return 0;
        }
        if (data[total - 1] != '\n')
            return dropBroken(total, "VessaJson: Missing trailing LF after message.\n");
        endResyncRun();
        foundText = data.substr(textStart, size_t(length));
        return total;
    }
    if (startsWith(data, wordPrefix)) {
        uint32_t length = 0;
        std::memcpy(&length, data.data() + wordPrefix.size(), 4);
        if (length > maxFrameBytes)
            return dropBroken(jsonPrefix.size(), stringprintf("Received message of with implausible size (%llu). "
                                                              "Ignoring.\n",
                                                              (unsigned long long)length));
        const size_t total = wordPrefix.size() + 4 + size_t(length) + 1;
        if (data.size() < total) {
            awaitedFrameBytes = total;
            return 0;
        }
        if (data[total - 1] != '\n')
            return dropBroken(total, "VessaU64Json: Missing trailing LF after message.\n");
        if (length % 8 != 0 || length < 24)
            return dropBroken(total, stringprintf("VessaU64Json: Message length %u is not a whole message. "
                                                  "Ignoring.\n",
                                                  unsigned(length)));
        endResyncRun();
        dispatchWords(data.substr(wordPrefix.size() + 4, length));
        return total;
    }
    const size_t next = data.find("Vessa", 1);
    return skipGarbage(next == std::string::npos ? data.size() - 4 : next);
}

void VessaRpcAdapterTcp::handleIncomingMessagesFromClient()
{
    if (verbosity > 0)
        logger.info("VessaRpcAdapterTcp::handleIncomingMessages(): enter\n");
    // The frame before the data is still with the worker.
    if (socket->isReceivingHeld())
        return;
    // Read in place: each byte is looked at a bounded number of times, however
    // large the frame or the garbage before it.
    std::string_view data = socket->receivedData();
    if (data.size() < minimumFrameBytes) {
        if (verbosity > 0)
            logger.info("VessaRpcAdapterTcp::handleIncomingMessages(): leave (because less than 20 bytes of received "
                         "data available)\n");
        return;
    }
    size_t consumed = 0;
    awaitedFrameBytes = 0;
    while (data.size() - consumed >= minimumFrameBytes) {
        const std::string_view rest = data.substr(consumed);
        if (verbosity > 2)
            logger.info("VessaRpcAdapterTcp::handleIncomingMessages(): data=%s\n",
                         jsonQuoted(std::string(rest)).c_str());
        foundText = std::string_view();
        const size_t step = effectiveSendingFormat == JsonRpcOverHttp ? readHttpMessage(rest) : readVessaFrame(rest);
        // A refused peer's socket is closed; what it sent is of no more use.
        if (state == Closed)
            return;
        if (step == 0)
            break;
        if (foundText.size() >= largeTextBytes) {
            handOffText(consumed + size_t(foundText.data() - rest.data()), foundText.size(), consumed + step);
            return;
        }
        if (foundText.data()) {
            const std::string text(foundText);
            dispatchJson(text.c_str(), text.size());
        }
        consumed += step;
    }
    endResyncRun();
    socket->consumeReceivedData(consumed);
    if (awaitedFrameBytes)
        socket->reserveReceivedData(awaitedFrameBytes);
    if (verbosity > 0)
        logger.info("VessaRpcAdapterTcp::handleIncomingMessages(): leave\n");
}

void VessaRpcAdapterTcp::handOffText(size_t textAt, size_t length, size_t frameEnd)
{
    socket->consumeReceivedData(textAt);
    size_t start = 0;
    std::string bytes = socket->takeReceivedData(length, start);
    socket->consumeReceivedData(frameEnd - textAt - length);
    socket->holdReceiving(true);
    const bool handed = worker.post([this, start, bytes = std::move(bytes)] {
        dispatchJson(bytes.c_str() + start, bytes.size() - start);
        socket->holdReceiving(false);
        if (socketSet)
            socketSet->stopWaitForEvent();
    });
    // A worker that was stopped belongs to a connection that is going.
    if (!handed)
        socket->holdReceiving(false);
}

void VessaRpcAdapterTcp::handleRegistration(const uint64_t* words)
{
    VessaU64JsonReader reader(words, u64json::messageWords(words));
    VessaU64JsonReader::RequestReader request = reader.readRequest();
    VessaU64JsonWriter rewritten;
    {
        VessaRequestWriter writer(rewritten, request.method(), request.targetInstId());
        if (!request.isNotification())
            writer.setRequestId(request.requestId());
        bool hasChannel = false;
        std::string name;
        VessaValue value;
        while (request.params().nextMember(name, value)) {
            if (name == "instId")
                continue;
            if (name == "__sendIntegersAsObjects" && value.getType() == VessaValue::Boolean)
                sendIntegersAsObjects = value.getScalar() != 0;
            if (name == "channelId") {
                hasChannel = true;
                value = VessaValue(channelId);
            }
            writer.writeParam(name, value);
        }
        if (!hasChannel)
            writer.writeParam(channelIdKey, VessaValue(channelId));
    }
    vessaInterface->vessaHandleMessage(rewritten.data());
}

void VessaRpcAdapterTcp::handleIncomingMessage(const uint64_t* words, size_t count)
{
    if (count < 3 || (words[0] >> 60) != 0xE || u64json::messageWords(words) != count) {
        logger.error("VessaRpcAdapterTcp::handleIncomingMessage(): Ignoring malformatted message.\n");
        return;
    }
    if (verbosity > 0)
        logger.info("VessaRpcAdapterTcp::handleIncomingMessage(message=%s)\n", messageToJsonText(words).c_str());
    const unsigned kind = u64json::messageKind(words);
    try {
        if (kind == u64json::responseKind) {
            // A peer answers only what it was asked: an id it guessed would
            // complete another instance's call.
            if (!takePendingRequest(words[1])) {
                logger.error("VessaRpcAdapterTcp::handleIncomingMessage(): Dropping a response to request id "
                              "0x%016llx, which was not sent over this connection.\n",
                              (unsigned long long)words[1]);
                return;
            }
        } else {
            const std::string method = methodOf(words);
            if (registryEventOfCallback(method)) {
                refuseMessage(words, E_function_not_supported_by_instance,
                              ("Only the instance registry calls " + method + "; a peer's call is dropped.").c_str());
                return;
            }
            // The answer goes to the caller the request id names: only an
            // instance of this connection, or nobody yet for a registration,
            // whose answer comes back on this connection.
            if (kind == u64json::requestKind) {
                const uint64_t caller = words[1] >> 32;
                const bool registration = words[2] == 0 && method == "instanceRegistry_registerInstance";
                if (!(registration && caller == 0) && !connection->isInstanceOfChannel(caller, channelId)) {
                    refuseMessage(words, E_unknown_instance_id,
                                  stringprintf("Caller instance id %llu is not an instance of this connection.",
                                               (unsigned long long)caller)
                                      .c_str());
                    return;
                }
                if (registration) {
                    handleRegistration(words);
                    return;
                }
            }
        }
        vessaInterface->vessaHandleMessage(words);
    } catch (const VessaErrorException& error) {
        refuseMessage(words, error.errorCode, error.what());
    } catch (const std::exception& error) {
        refuseMessage(words, E_internal_error, error.what());
    }
}

bool VessaRpcAdapterTcp::takePendingRequest(uint64_t requestId)
{
    std::lock_guard<std::mutex> guard(adapterMutex);
    auto found = std::find(pendingRequestIds.begin(), pendingRequestIds.end(), requestId);
    if (found == pendingRequestIds.end())
        return false;
    pendingRequestIds.erase(found);
    return true;
}

void VessaRpcAdapterTcp::refuseMessage(const uint64_t* words, int32_t code, const char* text)
{
    // A peer's message that fails must not end the socket thread; a request
    // is still answered.
    logger.error("VessaRpcAdapterTcp::handleIncomingMessage(): %s\n", text);
    if (u64json::messageKind(words) == u64json::requestKind)
        vessaHandleMessage(makeErrorResponse(words, code, text).data());
}

// ---- Sending ----------------------------------------------------------------

void VessaRpcAdapterTcp::vessaHandleMessage(const uint64_t* message)
{
    const unsigned kind = u64json::messageKind(message);
    const bool isRequest = kind == u64json::requestKind || kind == u64json::notificationKind;
    if (isRequest && (!socket || !socket->isConnected())) {
        refuseUnsent(message);
        return;
    }
    if (verbosity > 0)
        logger.info("VessaRpcAdapterTcp::vessaHandle%s(): sending over TCP (message=%s)\n",
                     isRequest ? "Request" : "Response", messageToJsonText(message).c_str());
    if (effectiveSendingFormat == VessaJson || effectiveSendingFormat == JsonRpcOverHttp) {
        const uint64_t words = u64json::messageWords(message);
        const bool large = words * 8 >= largeTextBytes;
        std::vector<uint64_t> copy;
        if (large) {
            reserveLarge(copy, words);
            copy.assign(message, message + words);
        }
        std::unique_lock<std::mutex> guard(sendOrderMutex);
        if (large || textsToSend != 0) {
            if (!large)
                copy.assign(message, message + words);
            ++textsToSend;
            const bool handed = worker.post([this, copy = std::move(copy)] {
                guarded(logger, "VessaRpcAdapterTcp::vessaHandleMessage()", [&] {
                    // A connection that closed meanwhile takes nothing more.
                    if (socket->isConnected())
                        send(copy.data());
                    else
                        refuseUnsent(copy.data());
                });
                std::lock_guard<std::mutex> sent(sendOrderMutex);
                --textsToSend;
            });
            if (handed)
                return;
            --textsToSend;
            guard.unlock();
            refuseUnsent(message);
            return;
        }
    }
    send(message);
}

void VessaRpcAdapterTcp::send(const uint64_t* message)
{
    const unsigned kind = u64json::messageKind(message);
    const bool isRequest = kind == u64json::requestKind || kind == u64json::notificationKind;
    const uint64_t words = u64json::messageWords(message);
    std::string frame;
    size_t frameStart = 0;
    if (effectiveSendingFormat == VessaU64Json) {
        const uint32_t length = uint32_t(words * 8);
        frame.reserve(18 + length);
        frame.append("VessaU64Json:");
        frame.append(reinterpret_cast<const char*>(&length), 4);
        frame.append(reinterpret_cast<const char*>(message), length);
        frame.push_back('\n');
    } else if (effectiveSendingFormat == VessaJson || effectiveSendingFormat == JsonRpcOverHttp) {
        // The text is printed once, behind room for the frame's head, which
        // then goes in front of it: a large message is not copied again.
        static const size_t headRoom = 160;
        reserveLarge(frame, headRoom + words * 8 + 2);
        frame.assign(headRoom, ' ');
        {
            AppendingBuffer buffer(frame);
            std::ostream text(&buffer);
            if (u64JsonToJson(sendIntegersAsObjects ? 1 : 0, message, words, text) != E_ok) {
                dropUnprintable(message);
                return;
            }
        }
        const long long length = (long long)(frame.size() - headRoom);
        if (verbosity > 1)
            logger.info("VessaRpcAdapterTcp::vessaHandleMessage(): sending JSON '%s'\n", frame.c_str() + headRoom);
        std::string head;
        if (effectiveSendingFormat == VessaJson) {
            head = stringprintf("VessaJson:%lld:", length);
            frame.push_back('\n');
        } else if (isRequest) {
            head = stringprintf("POST / HTTP/1.1\r\nAccept: application/json-rpc\r\nContent-Type: "
                                "application/json-rpc\r\nContent-Length: %lld\r\n\r\n",
                                length);
        } else {
            head = stringprintf("HTTP/1.1 200 OK\r\nContent-Type: application/json-rpc\r\nContent-Length: "
                                "%lld\r\n\r\n",
                                length);
        }
        frameStart = headRoom - head.size();
        frame.replace(frameStart, head.size(), head);
    } else {
        return;
    }
    if (!socket)
        return;
    if (kind == u64json::requestKind && !awaitAnswer(message[1])) {
        refuseUnsent(message);
        return;
    }
    if (!socket->appendToSendBuffer(std::move(frame), frameStart)) {
        dropUnreadPeer();
        return;
    }
    flushSendBuffer();
}

bool VessaRpcAdapterTcp::awaitAnswer(uint64_t requestId)
{
    std::lock_guard<std::mutex> guard(adapterMutex);
    if (lost || !socket->isConnected())
        return false;
    pendingRequestIds.push_back(requestId);
    return true;
}

void VessaRpcAdapterTcp::refuseUnsent(const uint64_t* message)
{
    if (u64json::messageKind(message) != u64json::requestKind)
        return;
    const std::vector<uint64_t> response =
        makeErrorResponse(message, E_not_connected, "Vessa client disconnected from server.");
    vessaInterface->vessaHandleMessage(response.data());
}

void VessaRpcAdapterTcp::dropUnprintable(const uint64_t* message)
{
    static const char* const text = "Error converting from U64JSON to JSON.";
    const unsigned kind = u64json::messageKind(message);
    logger.error("VessaRpcAdapterTcp::vessaHandleMessage(): %s The %s is not sent.\n", text,
                  kind == u64json::requestKind        ? "request"
                  : kind == u64json::notificationKind ? "notification"
                                                      : "response");
    // Whoever waits for an answer gets one: the requester here, or the peer
    // in place of the response it asked for.
    const std::vector<uint64_t> error = makeErrorResponse(message, E_internal_error, text);
    if (kind == u64json::requestKind)
        vessaInterface->vessaHandleMessage(error.data());
    else if (kind == u64json::responseKind)
        vessaHandleMessage(error.data());
}

void VessaRpcAdapterTcp::dropUnreadPeer()
{
    // Logged once: later frames find the buffer already given up.
    if (!overflowReported.exchange(true))
        logger.error("VessaRpcAdapterTcp: %s does not read what is sent to it; more than %zu bytes are waiting. "
                      "Dropping the connection.\n",
                      socket->peerAddressString().c_str(), VessaTcpSocket::maxPendingSendBytes);
    if (socketSet)
        socketSet->stopWaitForEvent();
}

void* VessaRpcAdapterTcp::obtainInterface(uint64_t, uint64_t)
{
    throw VessaErrorExceptionString(E_function_not_supported_by_instance,
                                    "obtainInterface() is not supported over TCP connections");
}

void VessaRpcAdapterTcp::flushSendBuffer()
{
    socket->sendPendingData();
    if (socketSet && socket->hasPendingSendData())
        socketSet->stopWaitForEvent();
}

} // namespace impl
} // namespace vessa
