// The general error reports of the windowed tool, one box at a time. A report never opens its box inside
// the call that makes it: the box opens from the event loop once the current handler has returned. While
// an error box is open, later reports wait; when it closes they are shown one after another in the order
// they first came, and reports of the same text that waited together are shown once, with a last line
// "(×N)" saying how often it happened (a sign, not a word, so no language file is needed for it).
#pragma once

#include <QObject>
#include <cstddef>
#include <string>
#include <vector>

#include "ui/ModalBoxes.h"

namespace vk {

class ReportQueue {
  public:
    explicit ReportQueue(ModalBoxes& boxes) : boxes_(boxes) {}
    ReportQueue(const ReportQueue&) = delete;
    ReportQueue& operator=(const ReportQueue&) = delete;

    // A general error report (a Windows-1252 text). Returns at once; the box opens later.
    void Report(const std::string& text);

    // An error box is open now.
    bool BoxOpen() const { return open_; }
    // Distinct texts waiting for their box.
    std::size_t WaitingTexts() const { return waiting_.size(); }

    // The text of a box for a report that came `count` times.
    static std::string BoxText(const std::string& text, int count);

  private:
    struct Pending {
        std::string text;
        int count;
    };
    // Opens the waiting boxes one after another, from the event loop.
    void ShowWaiting();

    ModalBoxes& boxes_;
    std::vector<Pending> waiting_;
    bool open_ = false;
    bool posted_ = false;
    // Context of the posted call: it is dropped with the queue.
    QObject context_;
};

}  // namespace vk
