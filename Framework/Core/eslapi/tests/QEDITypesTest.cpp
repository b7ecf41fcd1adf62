#include "Framework/Core/eslapi/QEDI.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

using namespace eslapi;

// Modules built apart copy these records with memcpy and through raw buffers.
static_assert(std::is_trivially_copyable<QEDIParameterInfo_t>::value, "");
static_assert(std::is_trivially_copyable<QEDIBptDescription_t>::value, "");
static_assert(std::is_standard_layout<QEDIRegInfo_t>::value, "");
static_assert(std::is_standard_layout<QEDIFactoryErrorMessage_t>::value, "");

TEST(QEDIRecordTextTest, LongTextIsCutAndTerminated)
{
    const std::string longText(QEDI_TEXT_SIZE + 10, 'x');
    QEDIParameterInfo_t info(1, longText.c_str(), QEDI_PARAM_STRING, "d", 0, 0, 0, 0, nullptr);
    EXPECT_EQ(std::string(info.name), longText.substr(0, QEDI_TEXT_SIZE - 1));
    EXPECT_EQ(info.name[QEDI_TEXT_SIZE - 1], '\0');
    EXPECT_STREQ(info.description, "d");
    EXPECT_STREQ(info.defaultString, "");
}

TEST(QEDIRecordTextTest, TextOfExactlyFieldSizeLosesLastCharacter)
{
    const std::string text(QEDI_TEXT_SIZE, 'a');
    QEDIParameterValue_t value(3, QEDI_PARAM_STRING, 0, text.c_str());
    EXPECT_EQ(std::string(value.stringValue).size(), QEDI_TEXT_SIZE - 1);
}

TEST(QEDIRecordTextTest, FactoryMessageHoldsUpTo16383Characters)
{
    const std::string text(QEDI_FACTORY_MESSAGE_SIZE + 1, 'm');
    QEDIFactoryErrorMessage_t error(QEDIFACT_ERROR_INVALID_VALUE, 4, text.c_str(), QEDIFACT_SEVERITY_WARNING);
    EXPECT_EQ(std::string(error.message).size(), QEDI_FACTORY_MESSAGE_SIZE - 1);
    EXPECT_EQ(error.erroneousParameterId, 4u);
    EXPECT_EQ(error.severity, 1u);
}

TEST(QEDIRecordTextTest, NullTextsLeaveFieldsEmpty)
{
    QEDITargetInfo_t info(7, nullptr, nullptr, "1.0", nullptr, nullptr, 2, true, 1, nullptr, 3, nullptr, true);
    EXPECT_STREQ(info.targetName, "");
    EXPECT_STREQ(info.version, "1.0");
    EXPECT_STREQ(info.systemDescription, "");
    EXPECT_EQ(info.numberOfParameters, 2u);
    EXPECT_TRUE(info.canRunInBackground);

    QEDIMemSpaceInfo_t space(nullptr, nullptr, 1, 8, 0xFFFF, 2, 1, 0, 0, 0, QEDI_ENDIAN_LITTLE, 0, 5);
    EXPECT_STREQ(space.name, "");
    EXPECT_EQ(space.dwarfMemSpaceId, 5u);
    EXPECT_EQ(space.canonicalMemoryNumber, 0u);
}

TEST(QEDITargetFeaturesTest, ExtendedFeaturesRegisterIsValidUnlessAllOnes)
{
    const struct
    {
        uint32_t regNum;
        bool valid;
    } cases[] = {{0xFFFFFFFFu, false}, {0, true}, {17, true}, {0xFFFFFFFEu, true}};
    for (const auto& c : cases)
    {
        QEDITargetFeatures_t features("t", "v", 0, false, false, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu, 0, 1, c.regNum,
                                      nullptr, nullptr, false);
        EXPECT_EQ(features.nExtendedTargetFeaturesRegNumValid, c.valid) << c.regNum;
        EXPECT_EQ(features.nExtendedTargetFeaturesRegNum, c.regNum);
        EXPECT_EQ(features.nPCRegNum, 0xFFFFFFFFu);
    }
}

TEST(QEDIEnumerationTest, BreakpointTypesAndFeatureBits)
{
    EXPECT_EQ(QEDI_BPT_USER_DEFINED, 0x8000u);
    EXPECT_EQ(QEDI_TARGET_FEATURE_BPT_EXCEPTION, 1u << 5);
    EXPECT_EQ(QEDI_CB_Count, 16u);
}

TEST(QEDIRecordDefaultTest, DefaultRecordsAreZeroed)
{
    QEDIBptRequest_t request;
    EXPECT_EQ(request.address.location.addr, 0u);
    EXPECT_STREQ(request.conditions, "");
    EXPECT_FALSE(request.continueExecution);

    QEDIRegGroup_t group(2, "desc", 3, "Core");
    EXPECT_EQ(group.groupFlag, 0);
}

} // namespace
