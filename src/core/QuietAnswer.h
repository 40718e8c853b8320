// An answer from another thread that the event loop needs only if it comes to wait for it. The other
// thread says Done when the answer is there; the event loop says Awaited when it needs it. Whichever of
// them comes second learns that the other came first: Done returns true when the event loop already waits
// (so it must be woken with the answer), Awaited returns true when the answer is already there (so it goes
// on at once, and nobody had to wake it).
#pragma once

#include <atomic>

namespace vk {

class QuietAnswer {
  public:
    bool Done() {
        int state = kPending;
        return !state_.compare_exchange_strong(state, kDone) && state == kAwaited;
    }
    bool Awaited() {
        int state = kPending;
        return !state_.compare_exchange_strong(state, kAwaited) && state == kDone;
    }

  private:
    enum : int { kPending, kDone, kAwaited };
    std::atomic<int> state_{kPending};
};

}  // namespace vk
