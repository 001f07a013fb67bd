// The re-entrancy guard of handle objects.

#include "module/borrow.hpp"

namespace vorn::py {

// A shared borrow fails only while an exclusive one is held; an exclusive borrow fails while any
// borrow is held.
Borrow::Borrow(BorrowState& state, bool exclusive) : state_(state), exclusive_(exclusive) {
    if (state_.exclusive || (exclusive && state_.shared > 0)) {
        PyErr_SetString(PyExc_RuntimeError, state_.exclusive ? "Already mutably borrowed" : "Already borrowed");
        throw PythonErrorSet{};
    }
    if (exclusive) {
        state_.exclusive = true;
    } else {
        ++state_.shared;
    }
}

// A refused borrow threw from its constructor, so no destructor runs for it and the counts stay
// untouched.
Borrow::~Borrow() {
    if (exclusive_) {
        state_.exclusive = false;
    } else {
        --state_.shared;
    }
}

}  // namespace vorn::py
