// libFuzzer target for the document reader and the YAML tree: any bytes must
// give a ParsedFile or a clean error, never a crash, a hang or a sanitizer
// report; and the reader's bulk pass over ordinary lines must read every
// document as the line-by-line reading does.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vorn/document/parser.hpp"
#include "vorn/base/text.hpp"
#include "vorn/document/yaml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The YAML layer sees raw bytes too: libyaml must reject bad UTF-8 itself.
    (void)vorn::yaml::parse(input);
    if (vorn::text::is_valid_utf8(input)) {
        const bool normalize = (size & 1) != 0;
        const vorn::ParsedFile parsed = vorn::parse_text(input, "fuzz.md", normalize);
        for (const vorn::Section& section : parsed.sections) {
            (void)vorn::normalize_heading(section.raw_heading);
        }
        const vorn::ParsedFile by_lines = vorn::parse_text_by_lines(input, "fuzz.md", normalize);
        bool same = parsed.h1 == by_lines.h1 && parsed.h1_line_number == by_lines.h1_line_number &&
                    parsed.parse_errors == by_lines.parse_errors && parsed.has_loose_body == by_lines.has_loose_body &&
                    parsed.sections.size() == by_lines.sections.size();
        for (std::size_t i = 0; same && i < parsed.sections.size(); ++i) {
            const vorn::Section& left = parsed.sections[i];
            const vorn::Section& right = by_lines.sections[i];
            same = left.raw_heading == right.raw_heading && left.normalized_heading == right.normalized_heading &&
                   left.body == right.body && left.line_number == right.line_number;
        }
        if (!same) {
            std::abort();  // the bulk pass read this document differently
        }
    }
    return 0;
}
