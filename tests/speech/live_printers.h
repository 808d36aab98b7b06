/*
 * GoogleTest calls these overloads through argument-dependent lookup, so they must stay in the
 * namespace of the records they print.
 */
#pragma once
// Readable failure messages for the live transcription records.

#include <ostream>

#include "speech/live/live_chunk_queue.h"
#include "speech/live/live_stt.h"

namespace vo {

inline void PrintTo(const ChunkRange& range, std::ostream* os) {
  *os << "[" << range.start << ", " << range.end << ") slot " << range.slot;
}

inline void PrintTo(const ChunkResult& result, std::ostream* os) {
  *os << "{text \"" << result.text << "\", error "
      << (result.error ? "\"" + *result.error + "\"" : std::string("none")) << ", audio "
      << result.audio_ms << " ms, encode " << result.encode_ms << " ms, " << result.upload_bytes
      << " bytes}";
}

// An absent text or error prints as a bare none, while a present one is quoted, so an empty string
// shows as "" and can be told from absence. The ok flag prints as 0 or 1 unless the stream has
// boolalpha set.
inline void PrintTo(const TakeTranscription& take, std::ostream* os) {
  *os << "{duration_s " << (take.duration_s ? std::to_string(*take.duration_s) : "none")
      << ", model \"" << take.model << "\", text "
      << (take.text ? "\"" + *take.text + "\"" : std::string("none")) << ", error "
      << (take.error ? "\"" + *take.error + "\"" : std::string("none")) << ", ok " << take.ok
      << ", encode " << take.encode_ms << " ms, audio " << take.audio_ms << " ms, "
      << take.upload_bytes << " bytes}";
}

}  // namespace vo
