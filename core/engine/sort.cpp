// Sort keys computed once per row, and the stable sort of row positions by
// them that ORDER BY, window functions and the first rows kept while
// reading share.

#include <algorithm>
#include <cmath>

#include "vorn/base/fast_paths.hpp"
#include "vorn/engine/sort.hpp"

namespace vorn::engine {

namespace {

// Key for rows that lack an ORDER BY column; with static storage, pointers to it stay valid after
// compute_sort_keys returns.
const Value null_value;

}  // namespace

// Kinds in one family compare with each other by a strict weak order: Int and Float share family
// 2, Null (0) fits any family, and NaN or an unlisted kind gives -1, which sends PositionSort to
// the guarded merge sort.
int order_family(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null: return 0;
        case Value::Kind::String: return 1;
        case Value::Kind::Int: return 2;
        case Value::Kind::Float: return std::isnan(value.as_float()) ? -1 : 2;
        case Value::Kind::Bool: return 3;
        case Value::Kind::Date:
        case Value::Kind::DateTime: return 4;
        default: return -1;
    }
}

// Keys are laid out row by row, slot = position * item count + item: with 3 items, row 2's second
// key sits in slot 7.
SortKeys compute_sort_keys(const std::vector<OrderSpec>& order, const std::vector<Row>& rows, Evaluator& evaluator) {
    SortKeys keys;
    keys.item_count = order.size();
    // Sized in full before any pointer into it is taken, so growth never invalidates refs;
    // returning the vectors keeps their buffers, so the pointers survive.
    keys.owned.resize(rows.size() * order.size());
    keys.refs.resize(rows.size() * order.size());
    for (std::size_t position = 0; position < rows.size(); ++position) {
        for (std::size_t item = 0; item < order.size(); ++item) {
            const std::size_t slot = position * order.size() + item;
            const OrderSpec& order_key = order[item];
            if (order_key.expr) {
                // evaluate_ref may store a computed value in this row's owned slot and return a
                // reference to it.
                keys.refs[slot] = &evaluator.evaluate_ref(**order_key.expr, rows[position], keys.owned[slot]);
            } else {
                const Value* value = rows[position].find(order_key.column);
                keys.refs[slot] = value ? value : &null_value;
            }
        }
    }
    return keys;
}

PositionSort::PositionSort(const std::vector<OrderSpec>& order, const SortKeys& keys, std::size_t row_count)
    : order_(order), keys_(keys), row_count_(row_count) {
    // The library sorts are a fast path: the guarded merge sort gives the
    // same order for any keys.
    if (!fast_paths_enabled()) {
        return;
    }
    bool integers = true;
    for (std::size_t item = 0; item < keys.item_count; ++item) {
        int family = 0;
        for (std::size_t position = 0; position < row_count; ++position) {
            const Value& key = *keys.refs[position * keys.item_count + item];
            const int current = order_family(key);
            // Families are checked per item down all rows: keys Null, Int, Float pass (0, 2, 2),
            // while String then Int (1, 2) leave consistent_ false.
            if (current < 0 || (current != 0 && family != 0 && current != family)) {
                return;
            }
            family = current != 0 ? current : family;
            // Any non-Int key, Null included, rules out the integer path for every item.
            integers = integers && key.kind() == Value::Kind::Int;
        }
    }
    consistent_ = true;
    if (integers) {
        // Same row-major layout as refs, so less_integers indexes it by the same slot.
        integers_.reserve(keys.refs.size());
        for (const Value* key : keys.refs) {
            integers_.push_back(key->as_int());
        }
    }
}

bool PositionSort::less(std::size_t left, std::size_t right) const {
    const std::size_t items = keys_.item_count;
    return compare_keys(order_, &keys_.refs[left * items], &keys_.refs[right * items]) < 0;
}

// The first differing item decides, reversed when descending; equal keys give false, so a stable
// sort keeps their order.
bool PositionSort::less_integers(std::size_t left, std::size_t right) const {
    const std::size_t items = keys_.item_count;
    for (std::size_t item = 0; item < items; ++item) {
        const std::int64_t a = integers_[left * items + item];
        const std::int64_t b = integers_[right * items + item];
        if (a != b) {
            return order_[item].descending ? a > b : a < b;
        }
    }
    return false;
}

template <typename Use>
void PositionSort::with_order(Use use) const {
    if (!integers_.empty()) {
        use([this](std::size_t left, std::size_t right) { return less_integers(left, right); });
    } else {
        use([this](std::size_t left, std::size_t right) { return less(left, right); });
    }
}

void PositionSort::sort(std::vector<std::size_t>& positions) const {
    if (!integers_.empty() && keys_.item_count == 1) {
        // One integer key: sorted beside its position, in one array.
        std::vector<std::pair<std::int64_t, std::size_t>> pairs;
        pairs.reserve(positions.size());
        for (const std::size_t position : positions) {
            pairs.emplace_back(integers_[position], position);
        }
        const bool descending = order_.front().descending;
        std::stable_sort(pairs.begin(), pairs.end(), [descending](const auto& left, const auto& right) {
            return descending ? left.first > right.first : left.first < right.first;
        });
        for (std::size_t index = 0; index < pairs.size(); ++index) {
            positions[index] = pairs[index].second;
        }
    } else if (consistent_) {
        with_order([&](auto less) { std::stable_sort(positions.begin(), positions.end(), less); });
    } else {
        // Keys with NaN or mixed families, or fast paths off, go through the guarded merge sort.
        stable_sort_guarded(positions, [this](std::size_t left, std::size_t right) { return less(left, right); });
    }
}

std::vector<std::size_t> PositionSort::first(std::size_t keep) const {
    // Positions start ascending, so a stable sort's tie order is position order, which the partial
    // sort's tie-break reproduces.
    std::vector<std::size_t> positions(row_count_);
    for (std::size_t position = 0; position < row_count_; ++position) {
        positions[position] = position;
    }
    if (keep < row_count_ && consistent_) {
        // A stable sort by a strict weak order sorts by key, then position:
        // a total order, whose first `keep` places a partial sort finds
        // without ordering the rest.
        const auto middle = positions.begin() + static_cast<std::ptrdiff_t>(keep);
        with_order([&](auto less) {
            std::partial_sort(positions.begin(), middle, positions.end(), [&](std::size_t left, std::size_t right) {
                // Example: keys 5, 3, 3 at positions 0, 1, 2 with keep 2 give 1, 2, as a stable
                // sort would.
                return less(left, right) || (!less(right, left) && left < right);
            });
        });
        positions.resize(keep);
        return positions;
    }
    // Reached when keep covers every row or the keys are inconsistent; min keeps resize from
    // growing past row_count.
    sort(positions);
    positions.resize(std::min(keep, row_count_));
    return positions;
}

}  // namespace vorn::engine
