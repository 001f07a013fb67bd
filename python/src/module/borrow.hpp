// The guard against re-entrant use of one handle object: a call that needs
// the object to itself fails while another call on it is still running
// (Python code run by a conversion can call back into the same object).
#pragma once

#include "module/binding.hpp"

namespace vorn::py {

// How many calls hold an object, and whether one holds it alone.
struct BorrowState {
    int shared = 0;
    bool exclusive = false;
};

// Holds `state` for one call; raises RuntimeError "Already borrowed" (or
// "Already mutably borrowed" for a shared call while an exclusive one runs)
// and throws PythonErrorSet when the object is not free for it.
class Borrow {
public:
    Borrow(BorrowState& state, bool exclusive);
    ~Borrow();
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;

private:
    BorrowState& state_;
    bool exclusive_;
};

}  // namespace vorn::py
