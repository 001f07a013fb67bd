// Sort keys computed once per row, and the stable sort of row positions by
// them that ORDER BY and window functions share.

#include <algorithm>
#include <cmath>

#include "stages.hpp"
#include "values.hpp"

namespace vorn::engine {

namespace {

const Value null_value;

// Which values the value ordering compares by one total preorder: texts by
// their bytes, numbers (NaN aside) by magnitude, booleans, and dates with
// date-times by the moment. Null (0) sorts after everything; -1 for a value
// that may make the order inconsistent with another family or with itself.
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

// A sort key held as a value or pointed to.
const Value& key_value(const Value& key) { return key; }
const Value& key_value(const Value* key) { return *key; }

// The ORDER BY comparison of two rows' keys (values, or pointers to them):
// item by item, Null after everything, incomparable as equal, descending
// items reversed. Negative when `left` sorts first.
template <typename Left, typename Right>
int compare_keys(const std::vector<OrderSpec>& order, const Left* left, const Right* right) {
    for (std::size_t item = 0; item < order.size(); ++item) {
        const int outcome = order_compare(key_value(left[item]), key_value(right[item]));
        if (outcome != 0) {
            return order[item].descending ? -outcome : outcome;
        }
    }
    return 0;
}

}  // namespace

SortKeys compute_sort_keys(const std::vector<OrderSpec>& order, const std::vector<Row>& rows, Evaluator& evaluator) {
    SortKeys keys;
    keys.item_count = order.size();
    keys.owned.resize(rows.size() * order.size());
    keys.refs.resize(rows.size() * order.size());
    for (std::size_t position = 0; position < rows.size(); ++position) {
        for (std::size_t item = 0; item < order.size(); ++item) {
            const std::size_t slot = position * order.size() + item;
            const OrderSpec& order_key = order[item];
            if (order_key.expr) {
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
    bool integers = true;
    for (std::size_t item = 0; item < keys.item_count; ++item) {
        int family = 0;
        for (std::size_t position = 0; position < row_count; ++position) {
            const Value& key = *keys.refs[position * keys.item_count + item];
            const int current = order_family(key);
            if (current < 0 || (current != 0 && family != 0 && current != family)) {
                return;
            }
            family = current != 0 ? current : family;
            integers = integers && key.kind() == Value::Kind::Int;
        }
    }
    consistent_ = true;
    if (integers) {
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
        stable_sort_guarded(positions, [this](std::size_t left, std::size_t right) { return less(left, right); });
    }
}

std::vector<std::size_t> PositionSort::first(std::size_t keep) const {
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
                return less(left, right) || (!less(right, left) && left < right);
            });
        });
        positions.resize(keep);
        return positions;
    }
    sort(positions);
    positions.resize(std::min(keep, row_count_));
    return positions;
}

}  // namespace vorn::engine

namespace vorn {

InputTopK::InputTopK(std::vector<OrderSpec> order, std::size_t limit)
    : order_(std::move(order)), limit_(limit), families_(order_.size(), 0) {
    for (const OrderSpec& key : order_) {
        key_columns_.push_back(key.expr ? std::get<Expr::Column>((*key.expr)->node).name : key.column);
    }
    keys_.reserve(limit_ * order_.size());
}

bool InputTopK::offer(const std::vector<const Value*>& keys) {
    // Keys of one kind family per item (Nulls aside) order rows by key, then
    // by input position, as the stable sort would: the first LIMIT rows of
    // that order are the LIMIT least, which a heap of LIMIT rows finds.
    for (std::size_t item = 0; item < keys.size(); ++item) {
        const int family = engine::order_family(*keys[item]);
        if (family < 0 || (family != 0 && families_[item] != 0 && family != families_[item])) {
            return false;
        }
        families_[item] = family != 0 ? family : families_[item];
    }
    const std::size_t number = offered_++;
    const auto less = [this](std::size_t left, std::size_t right) { return place_less(left, right); };
    if (numbers_.size() < limit_) {
        const std::size_t place = numbers_.size();
        numbers_.push_back(number);
        for (const Value* key : keys) {
            keys_.push_back(*key);
        }
        heap_.push_back(place);
        std::push_heap(heap_.begin(), heap_.end(), less);
    } else if (limit_ > 0 && before(keys.data(), heap_.front())) {
        // The row sorting last so far leaves; its place takes the new one.
        std::pop_heap(heap_.begin(), heap_.end(), less);
        const std::size_t place = heap_.back();
        numbers_[place] = number;
        for (std::size_t item = 0; item < keys.size(); ++item) {
            keys_[place * order_.size() + item] = *keys[item];
        }
        std::push_heap(heap_.begin(), heap_.end(), less);
    }
    return true;
}

bool InputTopK::before(const Value* const* keys, std::size_t place) const {
    // With equal keys the kept row, read earlier, goes first.
    return engine::compare_keys(order_, keys, &keys_[place * order_.size()]) < 0;
}

bool InputTopK::place_less(std::size_t left, std::size_t right) const {
    const int outcome = engine::compare_keys(order_, &keys_[left * order_.size()], &keys_[right * order_.size()]);
    return outcome < 0 || (outcome == 0 && numbers_[left] < numbers_[right]);
}

std::vector<std::size_t> InputTopK::kept() const {
    std::vector<std::size_t> numbers = numbers_;
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

}  // namespace vorn
