// A map from tuples of Python objects, by identity, to numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "module/binding.hpp"

namespace vorn::py {

// Tuples of objects of one width, told apart by the objects' identity, each
// with a number. Rows built alike share their str objects, so a tuple met
// again stands for values judged already (a repeat, a group), without
// reading them. The map holds the objects, so that an identity cannot pass to
// another object.
class ObjectTuples {
public:
    explicit ObjectTuples(std::size_t width) : width_(width) {}
    // The number recorded with `objects`, if any.
    std::optional<std::size_t> find(const std::vector<PyObject*>& objects) const;
    // Records `objects` with `number`, unless they are recorded already or
    // as many tuples as the map keeps are.
    void insert(const std::vector<PyObject*>& objects, std::size_t number);

private:
    std::size_t hash(const std::vector<PyObject*>& objects) const;
    // The table slot holding `objects`, or the empty one it would take.
    std::size_t slot_of(const std::vector<PyObject*>& objects, std::size_t hash) const;

    std::size_t width_;
    std::vector<PyRef> held_;             // width_ objects per tuple
    std::vector<std::size_t> numbers_;    // one per tuple
    std::vector<std::uint32_t> table_;    // tuple index + 1, or 0 when empty
};

}  // namespace vorn::py
