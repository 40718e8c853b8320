// The error type of the tool. An error that escapes a handler reaches the operator as one general error
// report carrying its text; the handler's remaining steps are skipped.
#pragma once

#include <stdexcept>
#include <string>

namespace vk {

class Failure : public std::runtime_error {
  public:
    explicit Failure(const std::string& text) : std::runtime_error(text) {}
};

// A failure whose report the operator has had already (the same failure met again in the same start-up):
// it ends the handler like any other, without a second report.
class AlreadyReported : public Failure {
  public:
    explicit AlreadyReported(const std::string& text) : Failure(text) {}
};

// A text that is not an integer, named in the message the operator sees.
class ConversionError : public Failure {
  public:
    explicit ConversionError(const std::string& text)
        : Failure("'" + text + "' is not a valid integer value") {}
};

}  // namespace vk
