// The platform's file-open dialog for language files.
#pragma once

#include <string>

namespace vk {

// It keeps its current file name between uses: a cancel leaves the previous name in place.
class LanguageFileDialog {
  public:
    virtual ~LanguageFileDialog() = default;
    // Shows the dialog and returns its current file name afterwards (empty before any choice).
    virtual std::string Run() = 0;
};

}  // namespace vk
