// The one failure type of the core. Every fallible operation throws a
// VornError; the binding catches it once per call and maps its kind to a
// Python exception type.
#pragma once

#include <cerrno>
#include <exception>
#include <string>

namespace vorn {

class VornError : public std::exception {
public:
    // Declaration order is part of the contract: the binding switches on it.
    enum class Kind {
        SchemaNotFound,
        SchemaInvalid,
        Parse,
        QueryParse,
        QueryExecution,
        ConfigInvalid,
        JournalRecovery,
        Other,
        Io,
    };

    VornError(Kind kind, std::string message);

    // An `Io` error carrying the operating system's description of `error_number`.
    static VornError io(int error_number);
    // An `Io` error for the current errno.
    static VornError io_from_errno() { return io(errno); }

    Kind kind() const noexcept { return kind_; }
    // The carried message (for `Io`, the operating system's description).
    const std::string& message() const noexcept { return message_; }
    // The message inside its kind's display format, e.g. "Schema not found: x".
    std::string display() const;
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Kind kind_;
    std::string message_;
};

}  // namespace vorn
