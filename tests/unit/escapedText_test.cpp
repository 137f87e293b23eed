// Text from outside, made safe for a log line: no control character gets
// through as itself, valid UTF-8 stays readable, and a long text is cut at a
// character's end with its length told.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ofEscapedText.h"

namespace {

TEST(EscapedText, ControlCharactersAndBrokenUtf8AreEscapedTheRestStays) {
    struct Case {
        std::string text, escaped;
    };
    const std::vector<Case> cases = {
        {"studio-pc:9000", "studio-pc:9000"},
        {"", ""},
        {"C:\\path with spaces", "C:\\path with spaces"},
        // A forged log line, a terminal's escape sequences, NUL and DEL.
        {"x\nOF: OF_LOG_ERROR: forged", "x\\nOF: OF_LOG_ERROR: forged"},
        {"a\r\tb", "a\\r\\tb"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x7f", "\\x7f"},
        // UTF-8: letters stay; C1 controls (U+0080 to U+009F; U+009B is CSI) and broken,
        // overlong or surrogate sequences go byte by byte.
        {"Farbe gr\xc3\xbcn \xe2\x82\xac \xf0\x9f\x8e\xa8", "Farbe gr\xc3\xbcn \xe2\x82\xac \xf0\x9f\x8e\xa8"},
        {"\xc2\x9b" "31m", "\\xc2\\x9b31m"},
        {"\xc2\x80|\xc2\x9f|\xc2\xa0", "\\xc2\\x80|\\xc2\\x9f|\xc2\xa0"},
        {"\xc3", "\\xc3"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xff\xfe", "\\xff\\xfe"},
        // Line and paragraph separators, which editors and log viewers break
        // lines at, and the marks that turn text around (a line that reads
        // other than it is).
        {"a\xe2\x80\xa8OF: forged\xe2\x80\xa9", "a\\xe2\\x80\\xa8OF: forged\\xe2\\x80\\xa9"},
        {"\xe2\x80\xaegnp.exe", "\\xe2\\x80\\xaegnp.exe"},
        {"\xe2\x81\xa6x\xe2\x81\xa9 \xe2\x80\x8f", "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9 \\xe2\\x80\\x8f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(ofEscapedText(c.text), c.escaped);
    }
}

TEST(EscapedText, ALongTextIsCutAtACharactersEndWithItsLength) {
    EXPECT_EQ(ofEscapedText(std::string(100000, 'h')),
              std::string(ofEscapedTextMaxBytes, 'h') + "... (100000 bytes)");
    EXPECT_EQ(ofEscapedText(std::string(ofEscapedTextMaxBytes, 'h')), std::string(ofEscapedTextMaxBytes, 'h'));
    // An escape or a character is never split.
    EXPECT_EQ(ofEscapedText("abc\n", 4), "abc... (4 bytes)");
    EXPECT_EQ(ofEscapedText("ab\xc3\xbc", 3), "ab... (4 bytes)");
    EXPECT_EQ(ofEscapedText("ab\xc3\xbc", 4), "ab\xc3\xbc");
}

} // namespace
