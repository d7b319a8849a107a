// Value kinds, lenient reads, the description text and property-list round trips.
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Value.h"

#include <gtest/gtest.h>

using foundation::Value;

TEST(ValueTest, LenientReads)
{
    EXPECT_TRUE(Value(2).boolValue());
    EXPECT_TRUE(Value(0.5).boolValue());
    EXPECT_FALSE(Value().boolValue());
    EXPECT_EQ(Value(3.9).intValue(), 3);
    EXPECT_EQ(Value(-3.9).intValue(), -3);
    EXPECT_EQ(Value("18.5").doubleValue(), 18.5);
    EXPECT_EQ(Value(true).intValue(), 1);
    EXPECT_EQ(Value(4.0).stringValue(), "4");
}
