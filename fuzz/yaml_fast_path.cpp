// Differential libFuzzer target: whenever the fast path accepts a
// frontmatter text, the full libyaml reader must accept it too and build
// exactly the same tree. Run it with fuzz/yaml_fast_path.dict and the seeds
// in fuzz/seeds/yaml_fast_path (see fuzz/README.md).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "vorn/document/yaml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<vorn::yaml::Node> fast = vorn::yaml::parse_simple_mapping(text);
    if (!fast) {
        return 0;
    }
    const vorn::yaml::ParseResult full = vorn::yaml::parse_full(text);
    if (!full.ok() || !vorn::yaml::identical(*fast, full.document)) {
        std::fprintf(stderr, "fast path: %s\nfull reader: %s\n", vorn::yaml::diagnostic_text(*fast).c_str(),
                     full.ok() ? vorn::yaml::diagnostic_text(full.document).c_str() : full.error.c_str());
        std::abort();
    }
    return 0;
}
