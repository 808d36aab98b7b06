#pragma once
// Media types (RFC 9110 section 8.3.1) as they go into a multipart part's Content-Type.

#include <string_view>

#include "common/result.h"

namespace vo {

// Succeeds for `type/subtype` with optional `; name=value` parameters (value a token or a quoted
// string); otherwise says what is wrong, without repeating the text.
Status check_media_type(std::string_view media_type);

// Whether a reply's Content-Type is application/json (in any letter case, with or without
// parameters such as a character set).
bool is_json_media_type(std::string_view content_type);

}  // namespace vo
