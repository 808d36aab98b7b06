#pragma once
// Reply bodies as text.

#include <string>
#include <string_view>

namespace vo {

// The body decoded by the character set its content type names (`charset=`), UTF-8 when it names
// none or one this program does not know. Invalid sequences become U+FFFD, so the result is
// always valid UTF-8.
std::string reply_body_text(std::string_view body, std::string_view content_type);

}  // namespace vo
