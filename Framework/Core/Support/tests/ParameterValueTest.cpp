#include "Framework/Core/Support/BoolText.h"
#include "Framework/Core/Support/ParameterValue.h"
#include "Framework/Core/eslapi/QEDI.h"
#include "Framework/Core/testing/UnsupportedQEDI.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace eslapi;

TEST(ParseBoolTest, AcceptsExactlyTheBooleanWords)
{
    for (const char* word : {"1", "t", "T", "y", "Y", "yes", "Yes", "YES", "on", "On", "ON", "true", "True", "TRUE"})
    {
        bool error = false;
        EXPECT_TRUE(kq::parseBool(word, &error)) << word;
        EXPECT_FALSE(error) << word;
    }
    for (const char* word : {"0", "f", "F", "n", "N", "no", "No", "NO", "off", "Off", "OFF", "false", "False", "FALSE"})
    {
        bool error = false;
        EXPECT_FALSE(kq::parseBool(word, &error)) << word;
        EXPECT_FALSE(error) << word;
    }
    for (const char* word : {"", "tRUE", " true", "yes ", "2", "enabled"})
    {
        bool error = false;
        EXPECT_FALSE(kq::parseBool(word, &error)) << word;
        EXPECT_TRUE(error) << word;
    }
    bool error = false;
    EXPECT_FALSE(kq::parseBool(nullptr, &error));
    EXPECT_TRUE(error);
    EXPECT_FALSE(kq::parseBool("bad"));
    EXPECT_STREQ(kq::boolToString(true), "true");
    EXPECT_STREQ(kq::boolToString(false), "false");
}

QEDIParameterInfo_t intInfo(int64_t minValue, int64_t maxValue)
{
    return QEDIParameterInfo_t(42, "p", QEDI_PARAM_INT, "", 0, minValue, maxValue, 0, "");
}

// The error record as callers prepare it before a check.
QEDIFactoryErrorMessage_t preparedError()
{
    return QEDIFactoryErrorMessage_t(0, 0xFFFFFFFFu, "", 0);
}

TEST(CheckParameterValueTest, IntegerTexts)
{
    const struct
    {
        const char* text;
        int64_t minValue;
        int64_t maxValue;
        uint32_t code; // 0: accepted
        const char* message;
    } cases[] = {
        {"0x10", 0, 16, 0, ""},
        {"010", 8, 8, 0, ""},
        // An empty text reads as 0.
        {"", 0, 0, 0, ""},
        {"", 1, 5, 8, "value is out of range"},
        {"12abc", 0, 100, 9, "invalid integer value"},
        {"99999999999999999999", 0, -1, 9, "invalid integer value"},
        {"16", 0, 15, 8, "value is out of range"},
        {"18446744073709551615", 0, -1, 0, ""},
        {"5", INT64_MIN, 3, 0, ""},
        {"9223372036854775808", 16, -16, 0, ""},
        {"15", 16, -16, 8, "value is out of range"},
        {"-3", -5, -1, 0, ""},
    };
    for (const auto& c : cases)
    {
        QEDIFactoryErrorMessage_t error = preparedError();
        const bool accepted = kq::checkParameterValue(intInfo(c.minValue, c.maxValue), c.text, error);
        EXPECT_EQ(accepted, c.code == 0) << c.text;
        if (c.code == 0)
        {
            EXPECT_EQ(error.erroneousParameterId, 0xFFFFFFFFu) << "untouched on success: " << c.text;
            continue;
        }
        EXPECT_EQ(error.errorCode, c.code) << c.text;
        EXPECT_STREQ(error.message, c.message) << c.text;
        EXPECT_EQ(error.erroneousParameterId, 42u);
        EXPECT_EQ(error.severity, static_cast<uint32_t>(QEDIFACT_SEVERITY_WARNING));
    }
}

TEST(CheckParameterValueTest, StringBooleanAndUnknownTypes)
{
    QEDIParameterInfo_t stringInfo(1, "s", QEDI_PARAM_STRING, "", 0, 0, 0, 0, "");
    QEDIFactoryErrorMessage_t error = preparedError();
    EXPECT_TRUE(kq::checkParameterValue(stringInfo, std::string(1023, 'a'), error));
    EXPECT_FALSE(kq::checkParameterValue(stringInfo, std::string(1024, 'a'), error));
    EXPECT_EQ(error.errorCode, 9u);
    EXPECT_STREQ(error.message, "string value length exceeds maximum");

    QEDIParameterInfo_t boolInfo(2, "b", QEDI_PARAM_BOOL, "", 0, 0, 1, 0, "");
    error = preparedError();
    EXPECT_TRUE(kq::checkParameterValue(boolInfo, "Off", error));
    EXPECT_FALSE(kq::checkParameterValue(boolInfo, "maybe", error));
    EXPECT_EQ(error.errorCode, 9u);
    EXPECT_STREQ(error.message, "invalid boolean value");

    QEDIParameterInfo_t invalidInfo(3, "x", QEDI_PARAM_INVALID, "", 0, 0, 0, 0, "");
    EXPECT_FALSE(kq::checkParameterValue(invalidInfo, "1", error));
    EXPECT_EQ(error.errorCode, 11u);
    EXPECT_STREQ(error.message, "unknown parameter type");
}

TEST(CheckParameterValueRecordTest, TypeMismatchRangeAndAcceptance)
{
    QEDIFactoryErrorMessage_t error = preparedError();
    const QEDIParameterValue_t boolValue(42, QEDI_PARAM_BOOL, 1, "");
    EXPECT_FALSE(kq::checkParameterValueRecord(intInfo(0, 15), boolValue, error));
    EXPECT_EQ(error.errorCode, 7u);
    EXPECT_STREQ(error.message, "type mispatch");

    error = preparedError();
    EXPECT_TRUE(kq::checkParameterValueRecord(intInfo(0, 15), QEDIParameterValue_t(42, QEDI_PARAM_INT, 15, ""), error));
    EXPECT_FALSE(kq::checkParameterValueRecord(intInfo(0, 15), QEDIParameterValue_t(42, QEDI_PARAM_INT, 16, ""), error));
    EXPECT_EQ(error.errorCode, 8u);
    EXPECT_STREQ(error.message, "value is out of range");

    QEDIParameterInfo_t boolInfo(2, "b", QEDI_PARAM_BOOL, "", 0, 0, 1, 0, "");
    EXPECT_TRUE(kq::checkParameterValueRecord(boolInfo, boolValue, error));
}

// A description that names values is text for the user; the checks take
// any text that fits a record.
TEST(StringParameterTest, AnyTextThatFitsIsAccepted)
{
    const QEDIParameterInfo_t mode(5, "mode", QEDI_PARAM_STRING, "Terminal initialisation mode", 0, 0, 0, 0, "telnet");
    const QEDIParameterInfo_t listed(6, "handling", QEDI_PARAM_STRING, "How it is handled (one of: forward, handle)", 0,
                                     0, 0, 0, "forward");
    const std::string longest(QEDI_TEXT_SIZE - 1, 'x');
    const struct
    {
        const QEDIParameterInfo_t& info;
        std::string text;
    } cases[] = {
        {mode, "telnet"}, {mode, "raw"}, {mode, "rawx"}, {mode, "Telnet"}, {mode, ""}, {listed, "pass"}, {mode, longest},
    };
    for (const auto& c : cases)
    {
        QEDIFactoryErrorMessage_t error = preparedError();
        EXPECT_TRUE(kq::checkParameterValue(c.info, c.text, error)) << c.text;
        EXPECT_TRUE(kq::checkParameterValueRecord(c.info, QEDIParameterValue_t(c.info.id, QEDI_PARAM_STRING, 0, c.text.c_str()),
                                                  error))
            << c.text;
        EXPECT_EQ(kq::parameterValueHint(c.info), "");
    }
    QEDIFactoryErrorMessage_t error = preparedError();
    EXPECT_FALSE(kq::checkParameterValue(mode, longest + "x", error));
    EXPECT_STREQ(error.message, "string value length exceeds maximum");
}

TEST(ParameterValueHintTest, SaysWhatTheParameterAccepts)
{
    const struct
    {
        QEDIParameterInfo_t info;
        const char* hint;
    } cases[] = {
        {intInfo(0, 3), " (range: 0 to 3)"},
        {intInfo(-5, -1), " (range: -5 to -1)"},
        {intInfo(16, -16), " (range: 16 to 18446744073709551600)"},
        {intInfo(0, -1), ""},
        {intInfo(INT64_MIN, 3), ""},
        {QEDIParameterInfo_t(2, "b", QEDI_PARAM_BOOL, "", 0, 0, 1, 0, ""),
         " (true or false, 1 or 0, yes or no, on or off, t or f, y or n; in lower case, capitalised or in capitals)"},
        {QEDIParameterInfo_t(1, "s", QEDI_PARAM_STRING, "", 0, 0, 0, 0, ""), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kq::parameterValueHint(c.info), c.hint) << c.info.name << " " << c.info.description;
}

TEST(ParameterValueTextTest, TextToRecordByType)
{
    QEDIParameterValue_t value(1, QEDI_PARAM_INT, 7, "");
    EXPECT_EQ(kq::setParameterValueFromString(value, "0x20"), QEDI_STATUS_OK);
    EXPECT_EQ(value.intValue, 32);
    EXPECT_EQ(kq::setParameterValueFromString(value, "3 "), QEDI_STATUS_IllegalArgument);
    EXPECT_EQ(value.intValue, 32) << "kept on failure";
    EXPECT_EQ(kq::setParameterValueFromString(value, ""), QEDI_STATUS_OK);
    EXPECT_EQ(value.intValue, 0);

    value.dataType = QEDI_PARAM_BOOL;
    EXPECT_EQ(kq::setParameterValueFromString(value, "no"), QEDI_STATUS_OK);
    EXPECT_EQ(value.intValue, 0);
    EXPECT_EQ(kq::setParameterValueFromString(value, "nope"), QEDI_STATUS_IllegalArgument);

    value.dataType = QEDI_PARAM_STRING;
    EXPECT_EQ(kq::setParameterValueFromString(value, "hello"), QEDI_STATUS_OK);
    EXPECT_STREQ(value.stringValue, "hello");
    EXPECT_EQ(kq::setParameterValueFromString(value, std::string(1024, 'z')), QEDI_STATUS_IllegalArgument);
    EXPECT_STREQ(value.stringValue, "hello");

    value.dataType = QEDI_PARAM_INVALID;
    EXPECT_EQ(kq::setParameterValueFromString(value, "1"), QEDI_STATUS_IllegalArgument);
}

TEST(ParameterValueTextTest, RecordToText)
{
    const struct
    {
        QEDIParameterValue_t value;
        const char* text;
    } cases[] = {
        {QEDIParameterValue_t(1, QEDI_PARAM_INT, -1, ""), "-1"},
        {QEDIParameterValue_t(1, QEDI_PARAM_INT, 31627, ""), "31627"},
        {QEDIParameterValue_t(1, QEDI_PARAM_BOOL, 5, ""), "true"},
        {QEDIParameterValue_t(1, QEDI_PARAM_BOOL, 0, ""), "false"},
        {QEDIParameterValue_t(1, QEDI_PARAM_STRING, 0, "abc"), "abc"},
    };
    for (const auto& c : cases)
    {
        std::string text;
        EXPECT_EQ(kq::parameterValueToString(c.value, text), QEDI_STATUS_OK);
        EXPECT_EQ(text, c.text);
    }
    std::string text = "kept";
    EXPECT_EQ(kq::parameterValueToString(QEDIParameterValue_t(1, 9, 0, ""), text), QEDI_STATUS_IllegalArgument);
}

// Serves a stored error text the way debug views do: a fixed-length copy of
// at most the buffer size, after which the text is gone.
class ErrorSource : public kq_testing::UnsupportedQEDI
{
public:
    explicit ErrorSource(std::string text, QEDIReturn_t status = QEDI_STATUS_OK)
        : text_(std::move(text)), status_(status)
    {
    }

    QEDIReturn_t QEDIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* message) override
    {
        bufferSizes.push_back(maxLength);
        if (status_ != QEDI_STATUS_OK)
            return status_;
        const uint32_t length = std::min<uint32_t>(maxLength, text_.size());
        std::memcpy(message, text_.data(), length);
        *actualLength = length;
        if (clearOnRead)
            text_.clear();
        return QEDI_STATUS_OK;
    }

    std::vector<uint32_t> bufferSizes;
    bool clearOnRead = true;

private:
    std::string text_;
    QEDIReturn_t status_;
};

TEST(GetQediErrorTextTest, ShortTextTakesOneCall)
{
    ErrorSource source("Error in QEDI: bad");
    std::string text = "Unknown Error";
    EXPECT_EQ(kq::getQediErrorText(&source, text), QEDI_STATUS_OK);
    EXPECT_EQ(text, "Error in QEDI: bad");
    EXPECT_EQ(source.bufferSizes, std::vector<uint32_t>({255}));
}

TEST(GetQediErrorTextTest, TextFillingTheBufferIsAskedForAgainWithMoreRoom)
{
    const std::string long_(300, 'e');
    ErrorSource source(long_);
    source.clearOnRead = false;
    std::string text;
    EXPECT_EQ(kq::getQediErrorText(&source, text), QEDI_STATUS_OK);
    EXPECT_EQ(text, long_);
    EXPECT_EQ(source.bufferSizes, std::vector<uint32_t>({255, 510}));
}

TEST(GetQediErrorTextTest, TextHandedOutOnceIsNotLostOnRetry)
{
    const std::string exact(255, 'x');
    ErrorSource source(exact);
    std::string text;
    EXPECT_EQ(kq::getQediErrorText(&source, text), QEDI_STATUS_OK);
    EXPECT_EQ(text, exact);
}

TEST(GetQediErrorTextTest, FailingCallLeavesPresetText)
{
    ErrorSource source("x", QEDI_STATUS_IllegalArgument);
    std::string text = "Unknown Error";
    EXPECT_EQ(kq::getQediErrorText(&source, text), QEDI_STATUS_IllegalArgument);
    EXPECT_EQ(text, "Unknown Error");
}

} // namespace
