#include "platform/HeadlessView.h"

#include "core/Cp1252.h"

namespace vk {

void HeadlessView::Line(const char* kind, const std::string& text) {
    // One event, one line: line breaks inside a text are shown as blanks.
    std::string oneLine = text;
    for (char& c : oneLine) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    const std::string utf8 = Cp1252ToUtf8(oneLine);
    std::fprintf(out_, "%s: %s\n", kind, utf8.c_str());
    std::fflush(out_);
}

}  // namespace vk
