#pragma once
// Media types (RFC 9110 section 8.3.1) as they go into a multipart part's Content-Type.

#include <string_view>

#include "common/result.h"

namespace vo {

// Succeeds for `type/subtype` with optional `; name=value` parameters (value a token or a quoted
// string); otherwise says what is wrong, without repeating the text.
Status check_media_type(std::string_view media_type);

}  // namespace vo
