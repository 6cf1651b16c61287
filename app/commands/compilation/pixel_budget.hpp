#pragma once
// The memory the page drawings of convert_pdf_to_png may hold at once: one budget of bitmap bytes
// shared by every drawing thread. A thread takes the bytes of its page before drawing it and gives
// them back once the page is written; while the budget is spent, it waits. A page larger than the
// whole budget is drawn alone (it waits until no other bitmap is held), so that every page that
// passes the per-page cap can still be drawn.
//
//   PixelBudget budget(256 << 20);
//   {
//     auto lease = budget.take(width * height * kBytesPerDrawnPixel);   // may wait
//     ... draw, write ...
//   }                                                                     // given back
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vz::compilation {

class PixelBudget {
 public:
  explicit PixelBudget(std::uint64_t bytes) : capacity_(bytes) {}

  class Lease {
   public:
    Lease(Lease&& o) noexcept : budget_(o.budget_), bytes_(o.bytes_) { o.budget_ = nullptr; }
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (budget_) budget_->give_back(bytes_);
    }

   private:
    friend class PixelBudget;
    Lease(PixelBudget* b, std::uint64_t n) : budget_(b), bytes_(n) {}
    PixelBudget* budget_;
    std::uint64_t bytes_;
  };

  // Waits until `bytes` fit beside the bytes held (or nothing is held), then holds them. With
  // `keep_free`, they must also leave that many bytes free (an optional drawer leaves room for the
  // drawers every conversion is sure of).
  Lease take(std::uint64_t bytes, std::uint64_t keep_free = 0) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return held_ == 0 || held_ + bytes + keep_free <= capacity_; });
    held_ += bytes;
    if (held_ > peak_) peak_ = held_;
    return Lease(this, bytes);
  }

  std::uint64_t capacity() const { return capacity_; }
  std::uint64_t held() const {
    std::lock_guard lock(m_);
    return held_;
  }
  // The most bytes held at once since the budget was made.
  std::uint64_t peak() const {
    std::lock_guard lock(m_);
    return peak_;
  }

 private:
  void give_back(std::uint64_t bytes) {
    {
      std::lock_guard lock(m_);
      held_ -= bytes;
    }
    cv_.notify_all();
  }
  const std::uint64_t capacity_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t held_ = 0;
  std::uint64_t peak_ = 0;
};

}  // namespace vz::compilation
