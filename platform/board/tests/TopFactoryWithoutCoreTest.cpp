// The top's factory in a binary alone in its folder, where no core-model
// library is found: the library is first needed when the factory's table is
// built, not when the factory is made.
#include "platform/board/QXT_TKB2.h"
#include "platform/board/QXT_TKB2_Gardix_GX9_HJV.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(TopFactoryWithoutCore, TheCoreLibraryIsFirstNeededByTheTable)
{
    kq::ComponentFactory* top = nullptr;
    ASSERT_NO_THROW(top = QXT_TKB2_Gardix_GX9_HJV_DUZ::QXT_TKB2_Gardix_GX9_HJV_GetFactory());
    ASSERT_NE(nullptr, top);
    EXPECT_THROW(top->getParameterGroupCount(), std::runtime_error);
    // A failed build leaves no table behind: the next query tries again.
    EXPECT_THROW(top->findParameterGroup("qxt_tkb2"), std::runtime_error);
    top->release();

    // The board needs no core.
    kq::ComponentFactory* board = QXT_TKB2_Gardix_GX9_HJV_DUZ::QXT_TKB2_GetFactory();
    EXPECT_NE(nullptr, board->findParameterGroup("UART0"));
    board->release();
}

} // namespace
