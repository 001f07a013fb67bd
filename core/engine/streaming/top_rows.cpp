// The first rows of an ORDER BY kept in a heap of LIMIT rows while the rows
// are read, by the same comparison as the sort.

#include "vorn/engine/streaming/top_rows.hpp"

#include <algorithm>

#include "vorn/engine/pipeline.hpp"
#include "vorn/engine/sort.hpp"

namespace vorn {

InputTopK::InputTopK(const SelectQuery& query)
    : order_(resolve_order_aliases(*query.order_by, &std::get<std::vector<SelectExpr>>(query.columns))),
      limit_(static_cast<std::size_t>(*query.limit)),
      families_(order_.size(), 0) {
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
