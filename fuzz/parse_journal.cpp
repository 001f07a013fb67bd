// libFuzzer target for the journal reader: any bytes must give a Journal or a
// JournalRecovery error, and a journal that was read must come back equal
// after being written and read again, since recovery trusts what it reads.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "vorn/base/errors.hpp"
#include "vorn/storage/txn.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<vorn::Journal> journal;
    // Any other exception escapes on purpose: the runtime then reports it
    // with its message, which an abort here would hide.
    try {
        journal = vorn::parse_journal(text);
    } catch (const vorn::VornError& error) {
        if (error.kind() != vorn::VornError::Kind::JournalRecovery) {
            std::abort();
        }
        return 0;
    }
    const std::string written = vorn::serialize_journal(*journal);
    const vorn::Journal again = vorn::parse_journal(written);
    if (!(again == *journal) || vorn::serialize_journal(again) != written) {
        std::abort();
    }
    return 0;
}
