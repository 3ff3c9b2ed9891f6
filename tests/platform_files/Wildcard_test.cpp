/*
 * Runs MatchWildcard over a table of patterns and names, with the expected answer in each row.
 */
#include "platform/files/Wildcard.h"

#include <gtest/gtest.h>

TEST(Wildcard, MatchesLikeThePlatformIgnoringCase) {
    // A * takes any run of characters, even none, so *.jpg fits .jpg; a ? takes exactly one, so
    // img?.jpg refuses both img.jpg and img10.jpg. The pattern *.* fits a name without a dot, and
    // [ab] is plain text, not a set.
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.jpg", "IMG_0001.JPG", true},
        {"*.jpg", "a.jpg", true},
        {"*.JPG", "a.jpg", true},
        {"*.jpg", ".jpg", true},
        {"*.jpg", "a.jpeg", false},
        {"*.jpg", "a.jpg.bak", false},
        {"*.jpg", "ajpg", false},
        {"img?.jpg", "img1.jpg", true},
        {"img?.jpg", "IMGx.JPG", true},
        {"img?.jpg", "img.jpg", false},
        {"img?.jpg", "img10.jpg", false},
        {"??", "ab", true},
        {"??", "a", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "abcabc", true},
        {"a*b*c", "aXXbYY", false},
        {"*a", "bbba", true},
        {"*", "anything at all", true},
        {"**x", "x", true},
        {"*.*", "noextension", true},
        {"*.*", "a.b", true},
        {"in*.jpg", "in000941.jpg", true},
        {"exact.jpg", "EXACT.JPG", true},
        {"exact.jpg", "exact.jp", false},
        // Only ASCII letters fold; other bytes must be the same.
        {"\xc3\xa9t\xc3\xa9.jpg", "\xc3\xa9T\xc3\xa9.JPG", true},
        {"\xc3\xa9*.jpg", "\xc3\x89x.jpg", false},
        {"[ab].jpg", "a.jpg", false},
        {"[ab].jpg", "[AB].JPG", true},
    };
    for (const Case& c : cases) {
        // The message names both strings because every row fails at this same line.
        EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
    }
}
