// The diagnostic rendering of YAML values that rows hold as text (a mapping
// outside a dict field, a tagged value): every kind of node, and the
// characters its quoted texts escape, at the ends and in the middle of runs.

#include <gtest/gtest.h>

#include "vorn/document/yaml.hpp"

namespace vorn::yaml {
namespace {

TEST(DiagnosticText, ShowsEveryKindAndEscapesQuotedTexts) {
    const ParseResult parsed = parse(
        "top:\n"
        "  \"a\\\"b\": [\"x\\\\y\\n\\t\\rz\", 1, 2.5, true, ~, \"\"]\n"
        "  tagged: !custom \"\\\"both ends\\\"\"\n");
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    const Node* top = parsed.document.find("top");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(diagnostic_text(*top),
              "Mapping {String(\"a\\\"b\"): Sequence [String(\"x\\\\y\\n\\t\\rz\"), Number(1), Number(2.5), Bool(true), "
              "Null, String(\"\")], String(\"tagged\"): Tagged(!custom, String(\"\\\"both ends\\\"\"))}");
}

}  // namespace
}  // namespace vorn::yaml
