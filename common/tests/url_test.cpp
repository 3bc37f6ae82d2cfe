#include "common/log.h"
#include "common/url.h"

#include <gtest/gtest.h>

#include <string>

// A URL is taken only written in full, "scheme://" then a host, without any control character:
// a value cut by a line end, or glued to text before its scheme, is no URL.
TEST(UrlComplete, SchemeAndHostWrittenInFull)
{
    const struct {
        std::string url;
        bool complete;
    } cas[] = {
        {"http://127.0.0.1:9/ocpp", true},
        {"https://cs.example/ocpp", true},
        {"ftp://user:pw@h/", true},
        {"ftp://u:p@ss@h:21/d", true},
        {"http://[::1]/f", true},
        {"svn+ssh://h", true},
        {"http://h", true},
        {"http://", false},
        {"ftp://", false},
        {"ftp://user:pw@", false},
        {"ftp://:21/f", false},
        {"http:///f", false},
        {"htp:/bad", false},
        {"bad", false},
        {"", false},
        {"://h/f", false},
        {"1http://h/f", false},
        {"ab c://h/f", false},
        {"http://op:Pfx1\nTail1@127.0.0.1:9/ocpp", false},
        {"http://op:Pfx1\rTail1@127.0.0.1:9/ocpp", false},
        {"http://h/ocpp\n", false},
        {std::string("http://h/o\0p", 12), false},
        {"http://h/\x7f", false},
        {"http://h/\t", false},
    };
    for (const auto& c : cas)
        EXPECT_EQ(estUrlComplete(c.url), c.complete) << '"' << texteAffichable(c.url) << '"';
}

// The other parts are checked with xferctl's units, its first user.
TEST(UrlComplete, ASchemeIsTakenWholeWhateverItEndsWith)
{
    EXPECT_EQ(decouperUrl("abchttp://op:pw@127.0.0.1:9/ocpp").schema, "abchttp");
}

TEST(ControlCharacters, AnyOfThemIsFound)
{
    for (const std::string& texte : {std::string("a\nb"), std::string("\r"), std::string("x\ty"),
                                    std::string("a\0b", 3), std::string("\x1b[2J"), std::string("z\x7f")})
        EXPECT_TRUE(contientControle(texte)) << texteAffichable(texte);
    for (const std::string texte : {"", "http://op:pw@h/ocpp", "ST-42", "é ü", "a b"})
        EXPECT_FALSE(contientControle(texte)) << texte;
}
