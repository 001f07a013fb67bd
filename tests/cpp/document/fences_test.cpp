// The code-fence rule that the document parser and the section finder of the
// migrations share: each case is a document's lines beside the place the
// tracker gives each line.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "vorn/document/fences.hpp"

namespace vorn {
namespace {

using Line = FenceTracker::Line;

// Lines are checked in order with one tracker, since whether a line is inside depends on the lines
// before it.
struct FenceCase {
    const char* name;
    std::vector<std::pair<std::string, Line>> lines;
};

class FenceRule : public ::testing::TestWithParam<FenceCase> {};

TEST_P(FenceRule, ClassifiesEveryLine) {
    FenceTracker fences;
    for (const auto& [line, expected] : GetParam().lines) {
        // classify both reports the line's place and moves the tracker's state for the next line.
        EXPECT_EQ(fences.classify(line), expected) << "line \"" << line << "\"";
    }
}

// In order: up to three spaces of indent still open and close, while four spaces or a tab make the
// line text; a close needs the opening character and a run at least as long, followed only by
// blanks, so "```" inside "````" stays content and "````` \r" closes; runs of two are text; text
// after the run is allowed only on the opening line, so "~~~ end" stays inside.
INSTANTIATE_TEST_SUITE_P(
    Documents, FenceRule,
    ::testing::Values(
        FenceCase{"at_the_margin", {{"text", Line::outside}, {"```", Line::opens}, {"## x", Line::inside},
                                    {"```", Line::closes}, {"## y", Line::outside}}},
        FenceCase{"indented_one_to_three_spaces_opens_and_closes",
                  {{" ```powershell", Line::opens}, {"Get-Item", Line::inside}, {"```", Line::closes},
                   {"   ~~~", Line::opens}, {"~~~", Line::closes}, {"```", Line::opens}, {"   ```", Line::closes}}},
        FenceCase{"four_spaces_is_indented_code_not_a_fence",
                  {{"    ```", Line::outside}, {"## y", Line::outside}, {"```", Line::opens},
                   {"    ```", Line::inside}, {"\t```", Line::inside}, {"```", Line::closes}}},
        FenceCase{"closing_run_must_match_and_be_bare",
                  {{"````", Line::opens}, {"```", Line::inside}, {"~~~~", Line::inside}, {"````python", Line::inside},
                   {"````` \r", Line::closes}}},
        FenceCase{"runs_shorter_than_three_are_text",
                  {{"``", Line::outside}, {" ~~", Line::outside}, {"``` `", Line::opens}, {"  `` ", Line::inside},
                   {"  ````", Line::closes}}},
        FenceCase{"info_text_only_on_the_opening_line",
                  {{"~~~ yaml title", Line::opens}, {"~~~ end", Line::inside}, {"", Line::inside},
                   {"~~~", Line::closes}, {"", Line::outside}}}),
    [](const ::testing::TestParamInfo<FenceCase>& test) { return std::string(test.param.name); });

// in_fence reports only whether an opening line is still waiting for its close.
TEST(FenceTracker, InFenceFollowsOpeningAndClosingLines) {
    FenceTracker fences;
    EXPECT_FALSE(fences.in_fence());
    fences.classify("  ```");
    EXPECT_TRUE(fences.in_fence());
    fences.classify("```");
    EXPECT_FALSE(fences.in_fence());
}

}  // namespace
}  // namespace vorn
