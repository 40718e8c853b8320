// What a subsystem tells the operator directly: the status line and a modal message box. A modal box may
// run other handlers (ticks, socket notifications) before it returns, so callers finish their own changes
// first.
#pragma once

#include <string>

namespace vk {

class Notices {
  public:
    virtual ~Notices() = default;
    virtual void SetStatus(const std::string& text) = 0;
    virtual const std::string& StatusText() const = 0;
    virtual void ShowMessage(const std::string& text) = 0;
};

}  // namespace vk
