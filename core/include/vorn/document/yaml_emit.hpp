// How text is written as a YAML scalar so that the YAML reader gives back
// exactly that text: every quoting rule of the system lives here, for the
// document writer and the timestamp lines alike.
#pragma once

#include <string>
#include <string_view>

namespace vorn::yaml {

// `text` as a double-quoted scalar that reads back as exactly `text`.
// Backslash, double quote and every character a reader could take as a line
// break or refuse are escaped; other characters stay as they are. Bytes that
// are not UTF-8 are written as U+FFFD.
std::string quote_scalar(std::string_view text);

// True when `text` written as a plain scalar (a list item or a mapping key in
// block context) reads back as the same string.
bool reads_back_plain(std::string_view text);

// `text` plain when that reads back unchanged, quoted otherwise.
std::string plain_or_quoted(std::string_view text);

}  // namespace vorn::yaml
