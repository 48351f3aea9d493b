/*
 * Pins the hash for empty and non-ASCII input, where signed bytes matter.
 */
#include <AK/StringHash.h>
#include <AK/Traits.h>
#include <gtest/gtest.h>

TEST(StringHash, SignExtendsEachByte)
{
    EXPECT_EQ(string_hash("", 0), 0u);
    EXPECT_EQ(string_hash("\xc3\xa9", 2), 0x019148AEu);
    EXPECT_EQ(Traits<StringView>::hash("\xc3\xa9"sv), 0x019148AEu);
}
