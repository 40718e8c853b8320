#include "console/AccountCache.h"

#include <sys/stat.h>

namespace vk {

std::map<std::string, Account> AccountCache::Read() {
    // The file is replaced whole on every change, so one that is still the same file, of the same size and
    // time, holds what it held; it is read again once it has changed, or while its time is so recent that
    // a change within the same tick of the file system's clock could hide.
    struct stat st {};
    std::optional<Mark> mark;
    if (wallSeconds_ && ::stat(file_.Path().c_str(), &st) == 0 && st.st_mtim.tv_sec + 2 < wallSeconds_())
        mark = Mark{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    if (mark && mark == mark_) return read_;
    std::string error;
    auto accounts = file_.ReadOrEmpty(&error);
    if (!error.empty() && error != lastError_) report_("console: " + error);
    lastError_ = error;
    mark_ = error.empty() ? mark : std::nullopt;
    if (readOnce_ && changed_ && accounts != read_) changed_(read_, accounts);
    readOnce_ = true;
    read_ = accounts;
    return accounts;
}

}  // namespace vk
