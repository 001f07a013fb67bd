// The statement's WHERE judged on each of the caller's dicts as it is read,
// one conjunct at a time on just the columns that conjunct reads: a dict
// that fails is dropped before the columns it no longer needs are even
// looked up.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "rows/dict_reader.hpp"
#include "vorn/engine/eval.hpp"
#include "vorn/engine/streaming/filter.hpp"

namespace vorn::py {

class RowFilter {
public:
    // `clause` (the plan's filter) and `reader` must outlive the value.
    RowFilter(const WhereClause& clause, DictReader& reader);

    // Whether the dict being read passes.
    bool passes(DictReader::Fetch& fetch);

private:
    // One operand of the clause's top-level AND, with the slots it reads and
    // the row it is judged on (refilled in place per dict).
    struct Conjunct {
        const WhereClause* clause = nullptr;
        std::vector<std::size_t> slots;
        // A comparison of one column with a literal, and that column's slot:
        // judged from the dict's str or int without converting it.
        std::optional<DirectComparison> direct;
        std::size_t direct_slot = 0;
        // Its outcomes on str objects met lately, by identity: a column
        // mostly repeats a few text objects. Held, so that an identity
        // cannot pass to another object.
        struct Outcome {
            PyRef object;
            bool passes = false;
        };
        std::array<Outcome, 16> outcomes{};
        Row row;
        std::vector<std::size_t> layout;  // the slots present in `row`, in order
    };

    bool passes(Conjunct& conjunct, DictReader::Fetch& fetch);
    // The direct outcome of the conjunct, when the value in the dict allows it.
    std::optional<bool> judge_directly(Conjunct& conjunct) const;

    DictReader& reader_;
    std::vector<Conjunct> conjuncts_;
    Evaluator evaluator_;
};

}  // namespace vorn::py
