// libFuzzer target for the document reader and the YAML tree: any bytes must
// give a ParsedFile or a clean error, never a crash, a hang or a sanitizer report.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vorn/document/parser.hpp"
#include "vorn/base/text.hpp"
#include "vorn/document/yaml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The YAML layer sees raw bytes too: libyaml must reject bad UTF-8 itself.
    (void)vorn::yaml::parse(input);
    if (vorn::text::is_valid_utf8(input)) {
        const vorn::ParsedFile parsed = vorn::parse_text(input, "fuzz.md", (size & 1) != 0);
        for (const vorn::Section& section : parsed.sections) {
            (void)vorn::normalize_heading(section.raw_heading);
        }
    }
    return 0;
}
