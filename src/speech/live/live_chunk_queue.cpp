/*
 * Tracks one recording as numbered slots plus the cut, the sample up to which regular chunks have
 * been reserved. reserve_chunk advances the cut chunk by chunk until the queue is closed, and
 * close_with_tail turns what remains into the last slot. Slots are only appended, so a number
 * handed out stays valid while set_result fills them in any order and wakes the waiters. The
 * growing chunk travels beside the slots and is handed over with the tail when both start at the
 * same sample.
 */
#include "speech/live/live_chunk_queue.h"

#include <algorithm>
#include <utility>

#include "speech/live/growing_chunk.h"

namespace vo {
namespace {

constexpr std::uint64_t kChunkSeconds = 8;
constexpr std::uint64_t kLeadInMs = 300;

std::uint64_t start_with_lead_in(std::uint64_t cut, std::uint64_t lead_in) {
  // Compared before subtracting because the unsigned difference would wrap: at 48 kHz the lead-in
  // is 14400, so cut 0 gives 0 and cut 384000 gives 369600.
  return lead_in >= cut ? 0 : cut - lead_in;
}

}  // namespace

std::uint64_t live_chunk_length(std::uint32_t sample_rate) {
  return std::uint64_t{sample_rate} * kChunkSeconds;
}

std::uint64_t live_lead_in(std::uint32_t sample_rate) {
  // Multiplying first keeps the fraction: 44100 Hz gives 13230 samples, while dividing first would
  // give 13200.
  return std::uint64_t{sample_rate} * kLeadInMs / 1000;
}

LiveChunkQueue::LiveChunkQueue(std::uint64_t session_id) : session_id_(session_id) {}

std::optional<ChunkRange> LiveChunkQueue::reserve_chunk(std::uint64_t total,
                                                        std::uint64_t chunk_length,
                                                        std::uint64_t lead_in) {
  std::lock_guard guard(lock_);
  if (chunk_length == 0 || closed_) return std::nullopt;
  // Written without `cut_ + chunk_length`, which could wrap.
  if (total < cut_ || total - cut_ < chunk_length) return std::nullopt;
  // The size before the append is the new slot's index. At 48 kHz the second chunk is [369600,
  // 768000) in slot 1.
  const ChunkRange range{start_with_lead_in(cut_, lead_in), cut_ + chunk_length, slots_.size()};
  cut_ = range.end;
  slots_.emplace_back();
  return range;
}

std::optional<ChunkRange> LiveChunkQueue::close_with_tail(std::uint64_t total,
                                                          std::uint64_t lead_in) {
  std::lock_guard guard(lock_);
  closed_ = true;
  if (total <= cut_) return std::nullopt;
  const ChunkRange range{start_with_lead_in(cut_, lead_in), total, slots_.size()};
  slots_.emplace_back();
  // A growing chunk with another start holds different audio than the tail, so it is dropped
  // instead of handed over.
  if (growing_ && growing_->start() == range.start) tail_chunk_ = std::move(growing_);
  growing_.reset();
  return range;
}

void LiveChunkQueue::close() {
  std::lock_guard guard(lock_);
  closed_ = true;
}

void LiveChunkQueue::set_result(std::uint64_t slot, ChunkResult result) {
  {
    std::lock_guard guard(lock_);
    if (slot >= slots_.size()) return;
    slots_[slot] = std::move(result);
  }
  result_stored_.notify_all();
}

void LiveChunkQueue::wait_for_results(const Clock& clock, std::chrono::nanoseconds timeout) const {
  std::unique_lock guard(lock_);
  clock.wait_for(result_stored_, guard, timeout, [&] {
    // With no slots this holds at once, so an empty queue does not wait.
    return std::all_of(slots_.begin(), slots_.end(), [](const auto& slot) { return slot; });
  });
}

void LiveChunkQueue::set_growing_chunk(std::shared_ptr<GrowingChunk> chunk) {
  std::lock_guard guard(lock_);
  if (!closed_) growing_ = std::move(chunk);
}

std::shared_ptr<GrowingChunk> LiveChunkQueue::growing_chunk() const {
  std::lock_guard guard(lock_);
  return growing_;
}

std::shared_ptr<GrowingChunk> LiveChunkQueue::take_tail_chunk() {
  std::lock_guard guard(lock_);
  // The move leaves the member null, which is why a second call gets nothing.
  return std::move(tail_chunk_);
}

std::optional<std::vector<ChunkResult>> LiveChunkQueue::results_if_complete() const {
  std::lock_guard guard(lock_);
  std::vector<ChunkResult> results;
  results.reserve(slots_.size());
  for (const auto& slot : slots_) {
    if (!slot) return std::nullopt;
    results.push_back(*slot);
  }
  return results;
}

std::size_t LiveChunkQueue::slot_count() const {
  std::lock_guard guard(lock_);
  return slots_.size();
}

std::uint64_t LiveChunkQueue::cut() const {
  std::lock_guard guard(lock_);
  return cut_;
}

bool LiveChunkQueue::is_closed() const {
  std::lock_guard guard(lock_);
  return closed_;
}

TailChunk close_live_queue_with_tail(LiveChunkQueue& queue, const std::optional<Recording>& slot) {
  if (!slot) {
    queue.close();
    return {};
  }
  std::uint64_t total = 0;
  {
    std::lock_guard guard(slot->samples->lock);
    // The length is read once and the samples' lock released before the queue's is taken. Samples
    // that arrive later lie beyond the range's end and stay out of the tail.
    total = slot->samples->samples.size();
  }
  TailChunk tail;
  tail.sample_rate = slot->sample_rate;
  const auto range = queue.close_with_tail(total, live_lead_in(slot->sample_rate));
  if (!range) return tail;
  tail.samples = snapshot_samples(slot, range->start, range->end);
  tail.slot = range->slot;
  tail.trim_start = range->start == 0;
  return tail;
}

}  // namespace vo
