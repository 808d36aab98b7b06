/*
 * Callers draw numbered tickets in acquire() and sleep until theirs comes up; the end of a Permit
 * calls release(), which advances the number and wakes them.
 */
#include "session/processing_gate.h"

#include <utility>

namespace vo {

ProcessingGate::Permit& ProcessingGate::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    if (gate_) gate_->release();
    gate_ = std::exchange(other.gate_, nullptr);
  }
  return *this;
}

ProcessingGate::Permit::~Permit() {
  if (gate_) gate_->release();
}

ProcessingGate::Permit ProcessingGate::acquire() {
  std::unique_lock guard(lock_);
  const std::uint64_t ticket = next_ticket_++;
  turn_changed_.wait(guard, [&] { return ticket == now_serving_ && !held_; });
  held_ = true;
  return Permit(this);
}

void ProcessingGate::release() {
  {
    std::lock_guard guard(lock_);
    held_ = false;
    ++now_serving_;
  }
  // Wakes all, since a single wake could reach a thread whose ticket is not next.
  turn_changed_.notify_all();
}

std::size_t ProcessingGate::waiting() const {
  std::lock_guard guard(lock_);
  // With tickets 0 to 2 drawn and 0 holding, 3 are outstanding and 2 wait.
  const std::uint64_t outstanding = next_ticket_ - now_serving_;
  return static_cast<std::size_t>(held_ ? outstanding - 1 : outstanding);
}

bool ProcessingGate::held() const {
  std::lock_guard guard(lock_);
  return held_;
}

}  // namespace vo
