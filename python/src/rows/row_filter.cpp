// Judging the WHERE clause on the caller's dicts: conjunct by conjunct,
// directly on a str or int where the comparison allows it.

#include "rows/row_filter.hpp"

#include <algorithm>
#include <cstdint>

#include "vorn/engine/columns.hpp"

namespace vorn::py {

RowFilter::RowFilter(const WhereClause& clause, DictReader& reader) : reader_(reader) {
    for (const WhereClause* part : split_conjuncts(clause)) {
        Conjunct conjunct;
        conjunct.clause = part;
        conjunct.direct = DirectComparison::of(*part);
        if (conjunct.direct) {
            conjunct.direct_slot = reader_.slots_of({conjunct.direct->column()}).front();
        }
        // The columns a conjunct reads are among the statement's.
        conjunct.slots = reader_.slots_of(condition_columns(*part));
        std::sort(conjunct.slots.begin(), conjunct.slots.end());
        conjunct.slots.erase(std::unique(conjunct.slots.begin(), conjunct.slots.end()), conjunct.slots.end());
        conjuncts_.push_back(std::move(conjunct));
    }
}

bool RowFilter::passes(DictReader::Fetch& fetch) {
    for (Conjunct& conjunct : conjuncts_) {
        if (!passes(conjunct, fetch)) {
            return false;
        }
    }
    return true;
}

bool RowFilter::passes(Conjunct& conjunct, DictReader::Fetch& fetch) {
    fetch.columns(conjunct.slots);
    if (conjunct.direct) {
        if (const std::optional<bool> outcome = judge_directly(conjunct)) {
            return *outcome;
        }
    }
    reader_.refill(conjunct.row, conjunct.layout, conjunct.slots);
    reader_.fill(conjunct.row, conjunct.layout);
    return evaluator_.evaluate(*conjunct.clause, conjunct.row);
}

std::optional<bool> RowFilter::judge_directly(Conjunct& conjunct) const {
    const DictReader::Slot& slot = reader_.slot(conjunct.direct_slot);
    if (slot.str) {
        PyObject* object = slot.object.get();
        const std::uint64_t spread = reinterpret_cast<std::uintptr_t>(object) * 0x9E3779B97F4A7C15ULL;
        Conjunct::Outcome& cached = conjunct.outcomes[spread >> 60U];
        if (cached.object.get() == object) {
            return cached.passes;
        }
        const std::string_view text = slot.text();
        const std::optional<bool> outcome = text_is_plain(text) ? conjunct.direct->on_text(text) : std::nullopt;
        // Only an object held elsewhere too (beside its dict and this slot)
        // can be met again; remembering the others would only push out
        // outcomes that may still be of use.
        if (outcome && Py_REFCNT(object) > 2) {
            cached = {slot.object, *outcome};
        }
        return outcome;
    }
    if (slot.object) {
        if (const std::optional<std::int64_t> number = exact_int(slot.object.get())) {
            return conjunct.direct->on_int(*number);
        }
    }
    return std::nullopt;
}

}  // namespace vorn::py
