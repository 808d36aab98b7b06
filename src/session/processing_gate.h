#pragma once
// The processing gate: a lock with one permit under which finished takes and retries are worked
// on one at a time, served strictly in the order they asked for it. Any thread may ask.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

namespace vo {

class ProcessingGate {
 public:
  // Holding a Permit holds the gate; destroying it hands the gate to the next in line.
  class Permit {
   public:
    Permit(Permit&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit();

   private:
    friend class ProcessingGate;
    explicit Permit(ProcessingGate* gate) : gate_(gate) {}
    ProcessingGate* gate_;
  };

  // Waits until every earlier caller has had and released the gate, then holds it. Unbounded on
  // purpose: a take waits for the takes before it however long they run.
  Permit acquire();

  // Callers waiting now, not counting the holder.
  std::size_t waiting() const;
  bool held() const;

 private:
  void release();

  mutable std::mutex lock_;
  std::condition_variable turn_changed_;
  std::uint64_t next_ticket_ = 0;  // handed to the next caller of acquire
  std::uint64_t now_serving_ = 0;  // the ticket that may hold the gate
  bool held_ = false;
};

}  // namespace vo
