// A set of tuples of Python objects by identity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "binding.hpp"

namespace vorn::py {

// Tuples of objects of one width, told apart by the objects' identity: rows
// built alike share their str objects, so a tuple met again stands for
// values judged already, without reading them. The set holds the objects,
// so that an identity cannot pass to another object.
class SeenObjects {
public:
    explicit SeenObjects(std::size_t width) : width_(width) {}
    bool contains(const std::vector<PyObject*>& objects) const;
    // Records `objects`, unless as many tuples as it keeps are recorded.
    void insert(const std::vector<PyObject*>& objects);

private:
    std::size_t hash(const std::vector<PyObject*>& objects) const;
    // The table slot holding `objects`, or the empty one it would take.
    std::size_t find(const std::vector<PyObject*>& objects, std::size_t hash) const;

    std::size_t width_;
    std::vector<PyRef> held_;           // width_ objects per tuple
    std::vector<std::uint32_t> table_;  // tuple number + 1, or 0 when empty
};

}  // namespace vorn::py
