// The first rows of an ORDER BY with a small LIMIT, kept while reading, for
// the TopRows way: the rows reach ORDER BY unchanged once they passed the
// WHERE and every sort key is a plain column. It holds the keys of at most
// LIMIT rows; given just the rows kept(), in input order, the pipeline gives
// the same result as given them all.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "vorn/engine/eval.hpp"

namespace vorn {

class InputTopK {
public:
    // `query` is a statement the plan reads by the TopRows way.
    explicit InputTopK(const SelectQuery& query);

    // The ORDER BY columns, in item order.
    const std::vector<std::string>& key_columns() const noexcept { return key_columns_; }
    // Offers the next row that passed, with its values of key_columns()
    // (Null for a missing one). False when the keys met so far do not order
    // rows by a strict weak order (such as NaN, or kinds compared by their
    // text), which only the full sort handles: the caller must then give the
    // pipeline every row, and offer no more.
    bool offer(const std::vector<const Value*>& keys);
    // The numbers of the rows that can be among the first, counting offers
    // from 0, ascending.
    std::vector<std::size_t> kept() const;

private:
    // Whether a row offered now, with `keys`, sorts before the kept row in
    // place `place`.
    bool before(const Value* const* keys, std::size_t place) const;
    bool place_less(std::size_t left, std::size_t right) const;

    std::vector<OrderSpec> order_;
    std::vector<std::string> key_columns_;
    std::size_t limit_;
    std::size_t offered_ = 0;
    std::vector<int> families_;       // per item, the kind family met so far (0: none yet)
    std::vector<Value> keys_;         // per place, its row's keys
    std::vector<std::size_t> numbers_;  // per place, its row's number
    std::vector<std::size_t> heap_;   // the places, the one sorting last on top
};

}  // namespace vorn
