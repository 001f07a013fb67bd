// Display formats of VornError kinds.

#include "vorn/base/errors.hpp"

#include <cstring>
#include <utility>

namespace vorn {

VornError::VornError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

// Builds an Io error whose message is the system's text for the error number, with no prefix;
// display() adds the "IO error: " prefix later.
VornError VornError::io(int error_number) {
    char buffer[256];
    // GNU strerror_r returns a pointer that may or may not be the buffer.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    // The C string becomes the message's std::string here, so the text is copied before the stack
    // buffer goes away.
    return VornError(Kind::Io, text);
}

// Each kind adds its own prefix; Other shows the message bare.
std::string VornError::display() const {
    switch (kind_) {
        case Kind::SchemaNotFound: return "Schema not found: " + message_;
        case Kind::SchemaInvalid: return "Schema invalid: " + message_;
        case Kind::Parse: return "Parse error: " + message_;
        case Kind::QueryParse: return "Query parse error: " + message_;
        case Kind::QueryExecution: return "Query execution error: " + message_;
        case Kind::ConfigInvalid: return "Database config error: " + message_;
        case Kind::JournalRecovery: return "Journal recovery error: " + message_;
        case Kind::Other: return message_;
        case Kind::Io: return "IO error: " + message_;
    }
    // Reached only when kind_ holds a value outside the listed kinds.
    return message_;
}

}  // namespace vorn
