#pragma once
// The memory that unfinished header sections hold, bounded for the whole server: each connection
// may hold a small allowance freely, anything beyond it is drawn from one shared budget. So no
// number of slow or hostile clients can make header buffers exhaust memory. Thread-safe.
#include <atomic>
#include <cstddef>

namespace kelvra::http {

class HeaderBudget {
  public:
    HeaderBudget(std::size_t allowance, std::size_t budget)
        : allowance_(allowance), available_(budget) {}

    // One connection's claim; released when it is destroyed or held() shrinks.
    class Claim {
      public:
        explicit Claim(HeaderBudget& budget) : budget_(budget) {}
        ~Claim() { update(0); }
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

        // Records that the connection now holds `bytes`; false (and nothing claimed beyond the
        // allowance) when the shared budget cannot cover them.
        bool update(std::size_t bytes);

      private:
        HeaderBudget& budget_;
        std::size_t drawn_ = 0;
    };

  private:
    bool take(std::size_t bytes);
    void give(std::size_t bytes) { available_.fetch_add(bytes); }

    const std::size_t allowance_;
    std::atomic<std::size_t> available_;
};

}  // namespace kelvra::http
