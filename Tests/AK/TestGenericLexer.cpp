/*
 * Walks a lexer through a short assignment, checking what the steps return and where they leave
 * the position, then checks that stepping outside the text stops the process.
 */
#include <AK/GenericLexer.h>
#include <ExpectFailure.h>
#include <gtest/gtest.h>

using TestSupport::stops_verifying;

TEST(GenericLexer, ConsumesAndPeeks)
{
    GenericLexer lexer { "key = 42;"sv };
    EXPECT_EQ(lexer.consume_until(is_any_of("= "sv)), "key"sv);
    lexer.consume_while(is_any_of(" "sv));
    EXPECT_TRUE(lexer.consume_specific('='));
    // A refused match must leave the position at index 5, or the ignore() below would not land on
    // the 4 at index 6.
    EXPECT_FALSE(lexer.consume_specific("=="sv));
    lexer.ignore();
    EXPECT_TRUE(lexer.next_is("42"sv));
    EXPECT_EQ(lexer.consume(2), "42"sv);
    EXPECT_EQ(lexer.peek(), ';');
    EXPECT_EQ(lexer.peek(1), '\0');
    lexer.retreat(2);
    EXPECT_EQ(lexer.remaining(), "42;"sv);
    EXPECT_EQ(lexer.consume_while([](char c) { return c >= '0' && c <= '9'; }), "42"sv);
    EXPECT_EQ(lexer.consume(), ';');
    EXPECT_TRUE(lexer.is_eof());
    // peek() gives '\0' past the end, yet there is no character there to match.
    EXPECT_FALSE(lexer.next_is('\0'));
}

TEST(GenericLexer, StepsOutsideTheTextStopTheProcess)
{
    EXPECT_TRUE(stops_verifying([] { GenericLexer lexer { "ab"sv }; lexer.ignore(); lexer.retreat(2); }, "m_index >= count", "AK/GenericLexer.h"));
    EXPECT_TRUE(stops_verifying([] { GenericLexer lexer { ""sv }; (void)lexer.consume(); }, "!is_eof()", "AK/GenericLexer.h"));
}
