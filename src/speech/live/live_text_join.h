#pragma once
// Joining the transcripts of consecutive live chunks. Each chunk after the first begins with the
// last 300 ms of the one before, so the words heard in that lead-in usually end one text and
// begin the next; the join keeps them once.

#include <string>
#include <string_view>
#include <vector>

#include "speech/live/live_chunk_queue.h"

namespace vo {

// The most words a seam may repeat.
inline constexpr std::size_t kJoinWindowWords = 8;

// The texts of the results in slot order, each trimmed of White_Space, empty ones skipped, joined
// one after another with join_overlapping_text. Empty when no result has text.
std::string join_chunk_texts(const std::vector<ChunkResult>& results);

// `first`, then the words of `second` that do not repeat the end of `first`. Words are runs of
// non-White_Space characters; the largest k (at most 8) for which the last k words of `first`
// equal the first k of `second` (same bytes, ASCII letters compared without case) is dropped
// from `second`, whose remaining words follow after single spaces. Without such a k, `second`
// follows whole after one space. When either has no word, the other is returned unchanged.
std::string join_overlapping_text(std::string_view first, std::string_view second);

}  // namespace vo
