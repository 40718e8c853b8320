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
    // A general error report shown once the handler that asks for it has ended, for a condition that
    // must not interrupt the work in progress (a modal box would let other handlers run in its middle).
    virtual void ReportLater(const std::string& text) = 0;
};

}  // namespace vk
