#pragma once
// The chunks of one recording's live transcription: while the microphone records, every 8 s of
// new audio is reserved as a numbered slot (with 300 ms of the previous chunk in front of it),
// transcribed by a task of its own, and its result stored back into its slot. At the stop, the
// samples after the last cut become one more slot, the tail.
//
// One queue per recording, shared by the application state, the pump, every chunk task, the stop
// handler and the processing task; it is freed when the last of them lets go. All operations
// may be called from any thread: each takes the queue's lock for a few comparisons and copies and
// takes no other lock inside it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "speech/capture/recorder.h"

namespace vo {

class GrowingChunk;

// The outcome of one chunk.
struct ChunkResult {
  std::string text;                  // empty when nothing was sent or the chunk failed
  std::optional<std::string> error;  // set when the chunk failed
  std::uint64_t audio_ms = 0;        // the trimmed 16 kHz audio sent; 0 without a request
  std::uint64_t encode_ms = 0;       // time spent encoding; 0 when nothing was encoded
  std::uint64_t upload_bytes = 0;    // size of the encoded audio sent; 0 without a request

  bool operator==(const ChunkResult&) const = default;
};

// A reserved range of the recording's samples [start, end) at the microphone's own rate, and
// the slot its result goes into.
struct ChunkRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint64_t slot = 0;

  bool operator==(const ChunkRange&) const = default;
};

// What the stop handler hands the processing task about the last piece of a live recording.
struct TailChunk {
  // A copy of the tail's samples at the microphone's rate; none when no tail slot was reserved.
  std::optional<std::vector<float>> samples;
  std::uint64_t slot = 0;
  std::uint32_t sample_rate = 0;
  bool trim_start = false;  // the tail begins at sample 0: no chunk was cut before it
};

// A regular chunk is 8 s of the microphone's samples; every chunk after the first starts 300 ms
// earlier than its cut, so that the words at a seam are heard whole at least once.
std::uint64_t live_chunk_length(std::uint32_t sample_rate);
std::uint64_t live_lead_in(std::uint32_t sample_rate);

class LiveChunkQueue {
 public:
  // An open queue without slots for the dictation numbered `session_id`.
  explicit LiveChunkQueue(std::uint64_t session_id);
  LiveChunkQueue(const LiveChunkQueue&) = delete;
  LiveChunkQueue& operator=(const LiveChunkQueue&) = delete;

  std::uint64_t session_id() const { return session_id_; }

  // Reserves the next regular chunk once `total` samples hold a whole chunk after the cut:
  // [cut - lead_in (at least 0), cut + chunk_length), appending a pending slot and moving the cut
  // to its end. None, changing nothing, for a chunk length of 0, a closed queue, or too few
  // samples.
  std::optional<ChunkRange> reserve_chunk(std::uint64_t total, std::uint64_t chunk_length,
                                          std::uint64_t lead_in);

  // Closes the queue for good and, when samples remain after the cut, reserves them as the tail:
  // [cut - lead_in (at least 0), total). The cut stays. This takes the tail even when the queue
  // was already closed, because the stop closes the queue before its handler takes the tail.
  std::optional<ChunkRange> close_with_tail(std::uint64_t total, std::uint64_t lead_in);

  // No new cut from now on: slots stay as they are, and so does the chunk after the last cut, so
  // that a close_with_tail after it (the stop closes the queue before its handler takes the
  // tail) still finds the encoding done while it grew. Alone it ends a cancelled or discarded
  // recording.
  void close();

  // Stores the result of a slot, replacing what was there; a slot that does not exist is ignored.
  void set_result(std::uint64_t slot, ChunkResult result);

  // Copies of all results in slot order, or none while any slot is still pending.
  std::optional<std::vector<ChunkResult>> results_if_complete() const;

  // Waits on `clock` until every slot has its result, but no longer than `timeout`; a result
  // stored meanwhile ends the wait at once.
  void wait_for_results(const Clock& clock, std::chrono::nanoseconds timeout) const;

  // The chunk after the last cut that the pump encodes while it grows; ignored once closed.
  void set_growing_chunk(std::shared_ptr<GrowingChunk> chunk);
  // The chunk after the last cut, until close_with_tail takes it; none before the pump made one.
  std::shared_ptr<GrowingChunk> growing_chunk() const;
  // The growing chunk that became the tail at the stop (the one that began where the tail
  // begins), once; none without one.
  std::shared_ptr<GrowingChunk> take_tail_chunk();

  std::size_t slot_count() const;
  std::uint64_t cut() const;
  bool is_closed() const;

 private:
  const std::uint64_t session_id_;
  mutable std::mutex lock_;
  std::vector<std::optional<ChunkResult>> slots_;
  std::uint64_t cut_ = 0;
  bool closed_ = false;
  mutable std::condition_variable result_stored_;
  std::shared_ptr<GrowingChunk> growing_;
  std::shared_ptr<GrowingChunk> tail_chunk_;
};

// The stop handler's step for a live recording, called with the recorder slot locked: closes the
// queue with the tail of the recording in `slot` (its current length, lead-in from its rate) and
// copies the tail's samples. Without a recording the queue is closed and there is no tail.
TailChunk close_live_queue_with_tail(LiveChunkQueue& queue, const std::optional<Recording>& slot);

}  // namespace vo
