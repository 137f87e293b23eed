// ofEscapedText: a text that came from outside the program (a network peer,
// a file, the command line, the environment), made safe to put in a log
// line. A peer must not be able to start a line of its own, move the cursor
// or recolour a terminal, nor make one line as long as it likes.
// Layer: core.
//
// The rule: every control character (C0, DEL, and C1 as UTF-8) becomes an
// escape: \n, \r, \t, else \xHH per byte; so do the line and paragraph
// separators (U+2028, U+2029) and the marks that set the direction of
// text; a byte that is not part of valid UTF-8 becomes \xHH too;
// everything else stays as it is (a backslash too,
// so a text without control characters reads as it was written). The result
// is cut at a character's end to at most `maxBytes`, and a cut one ends in
// "... (N bytes)", N the length of the text as it came.
// Cost: one pass over the text, one string of at most maxBytes + 24 bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The default cut: long enough for any real host name, path or OSC address.
constexpr size_t ofEscapedTextMaxBytes = 256;

std::string ofEscapedText(std::string_view text, size_t maxBytes = ofEscapedTextMaxBytes);
