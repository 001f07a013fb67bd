// DISTINCT judged on the caller's dicts as they are read, for the Distinct
// way and a pass-through that drops repeats: on the texts as they lie in the
// dict where every DISTINCT column holds a plain str, else on a row built in
// place over the last one. The very str objects of an earlier row are a
// repeat without their texts being read.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "rows/dict_reader.hpp"
#include "rows/object_tuples.hpp"
#include "vorn/engine/streaming/distinct.hpp"

namespace vorn::py {

class DistinctRows {
public:
    // `query` and `reader` must outlive the value; `slots` are the columns a
    // row of the dict keeps, which it is judged on when built.
    DistinctRows(const SelectQuery& query, DictReader& reader, std::vector<std::size_t> slots);

    // Whether the dict at hand repeats an earlier one, or else how it was
    // judged: on its texts as read, or built (candidate() is then its row).
    enum class Novelty { Repeat, FirstRead, FirstBuilt };
    Novelty judge();
    const Row& candidate() const noexcept { return candidate_; }

private:
    // Whether the dict holds an exact str in every DISTINCT column, their
    // objects gathered into objects_.
    bool str_objects();
    // Whether those texts are plain, gathered into texts_.
    bool plain_texts();

    DictReader& reader_;
    InputDistinct distinct_;
    std::vector<std::size_t> slots_;
    std::vector<std::size_t> text_slots_;  // the slots of InputDistinct::plain_columns()
    std::vector<std::string_view> texts_;  // their texts in the dict at hand
    std::vector<PyObject*> objects_;       // and their str objects
    std::optional<ObjectTuples> seen_objects_;  // tuples of them judged already
    Row candidate_;
    std::vector<std::size_t> candidate_layout_;
};

}  // namespace vorn::py
