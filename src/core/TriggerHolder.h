// A text holder bound to an operation: assigning a text that differs from the one held stores it and runs
// the operation at once; assigning the same text does nothing at all.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace vk {

class TriggerHolder {
  public:
    TriggerHolder() = default;
    explicit TriggerHolder(std::function<void()> bound) : bound_(std::move(bound)) {}

    void Bind(std::function<void()> bound) { bound_ = std::move(bound); }

    // Returns true when the text was new and the bound operation ran.
    bool Assign(std::string_view text) {
        if (text == held_) return false;
        held_.assign(text);
        if (bound_) bound_();
        return true;
    }

    const std::string& Text() const { return held_; }

  private:
    std::string held_;
    std::function<void()> bound_;
};

}  // namespace vk
