#pragma once
// Percent escapes (%XX) in URIs and URL parts, decoded one way for every reader.
#include <optional>
#include <string>
#include <string_view>

namespace trackweld::text {

enum class PlusSign {
  Literal,  // a URI's path: '+' is itself
  Space,    // an application/x-www-form-urlencoded value: '+' is a space ("%2B" stays '+')
};

// The bytes `text` stands for: each %XX (either letter case) becomes its byte, everything else stays as it is.
// None when a '%' is not followed by two hexadecimal digits. The result is bytes, not checked as UTF-8, and may
// hold NUL (%00): a caller that makes a path or a name of it refuses what it cannot hold.
std::optional<std::string> percent_decode(std::string_view text, PlusSign plus = PlusSign::Literal);

}  // namespace trackweld::text
