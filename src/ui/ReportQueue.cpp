#include "ui/ReportQueue.h"

#include <QTimer>
#include <algorithm>

namespace vk {

void ReportQueue::Report(const std::string& text) {
    const auto same =
        std::find_if(waiting_.begin(), waiting_.end(), [&text](const Pending& w) { return w.text == text; });
    if (same != waiting_.end()) {
        ++same->count;
    } else {
        waiting_.push_back({text, 1});
    }
    // An open box shows the waiting reports itself when it closes.
    if (open_ || posted_) return;
    posted_ = true;
    QTimer::singleShot(0, &context_, [this] { ShowWaiting(); });
}

void ReportQueue::ShowWaiting() {
    posted_ = false;
    if (open_) return;
    open_ = true;
    while (!waiting_.empty()) {
        const Pending next = waiting_.front();
        waiting_.erase(waiting_.begin());
        // Reports that come while this box is open wait behind it.
        boxes_.ErrorReport(BoxText(next.text, next.count));
    }
    open_ = false;
}

std::string ReportQueue::BoxText(const std::string& text, int count) {
    if (count <= 1) return text;
    // "×" is the Windows-1252 byte 0xD7.
    return text + "\n(\xd7" + std::to_string(count) + ")";
}

}  // namespace vk
