// Literal values of the query text: which dates are accepted and the
// zero-padded form suggested for the others.

#include <gtest/gtest.h>

#include "vorn/base/errors.hpp"
#include "vorn/query/literals.hpp"

namespace vorn {
namespace {

TEST(DateLiteral, AcceptsOnlyZeroPaddedIso) {
    EXPECT_EQ(date_literal("2024-03-07"), SqlValue("2024-03-07"));
    EXPECT_EQ(date_literal("2024-03-07T10:30:00.123-0800"), SqlValue("2024-03-07T10:30:00.123-0800"));
    try {
        date_literal("2024-1-5T9:30-2");
        FAIL() << "accepted";
    } catch (const VornError& error) {
        EXPECT_EQ(error.kind(), VornError::Kind::QueryParse);
        EXPECT_EQ(error.message(),
                  "Ambiguous date literal '2024-1-5T9:30-2': dates compare as strings, so use the quoted "
                  "zero-padded ISO form '2024-01-05T9:30-2'");
    }
}

}  // namespace
}  // namespace vorn
