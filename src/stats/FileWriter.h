// The port through which the round statistics write their files: each file is replaced whole, so a reader
// (or a crash) never meets half a file, and its access mode holds from the file's first byte.
#pragma once

#include <string>

namespace vk {

class FileWriter {
  public:
    virtual ~FileWriter() = default;
    // Replaces the file name (a bare name, in the working directory) by bytes, with the access mode mode
    // less the process's umask, as a newly created file gets it.
    // Throws Failure naming the file when it cannot be written; the earlier file then stays as it was.
    virtual void WriteWhole(const std::string& name, const std::string& bytes, unsigned mode) = 0;
    // False for a run that keeps no file at all (the offline replay): a round's statistics are then
    // collected, but neither written, nor uploaded, nor announced to the web service.
    virtual bool KeepsFiles() const { return true; }
};

}  // namespace vk
