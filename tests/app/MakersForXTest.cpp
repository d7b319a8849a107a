// The application hands X the objects of the layers above the core.
#include <gtest/gtest.h>

#include "app/Quillo.h"
#include "core/X.h"
#include "sharing/Feedback.h"
#include "tests/support/TestSupport.h"

TEST(MakersForXTest, XGetsTheSharingFeedbackForm)
{
    testing_support::TempHome home;
    auto x = core::X::create(app::makersForX());
    ASSERT_NE(x->feedback(), nullptr);
    EXPECT_NE(dynamic_cast<sharing::Feedback*>(x->feedback().get()), nullptr);
}
