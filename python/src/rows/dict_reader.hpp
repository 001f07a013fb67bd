// Reading the caller's row dicts one at a time: the columns a statement
// reads, each looked up only when a way asks for it, and converted at most
// once per dict.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "module/binding.hpp"
#include "module/convert.hpp"

namespace vorn::py {

// Whether converting `value` runs no Python code.
bool converts_plainly(PyObject* value);
// The value of an exact int within the 64-bit range, read without a
// conversion call.
std::optional<std::int64_t> exact_int(PyObject* value);

// The wanted columns of the caller's dicts, by slot number (their place in
// the list given at construction).
//
// A column is fetched from a dict by lookup, with one key string per column
// made once per call (interned, so it is mostly the very key object the
// caller's dicts hold): walking every key of every dict costs more than the
// rest of a simple query. A key is thus matched as a dict lookup matches it
// (by hash and equality, so a str subclass finds its column as it would for
// Python code), and keys never read are not decoded at all.
class DictReader {
public:
    // A wanted column: its key and, while a dict is read, its value there
    // (held, as converting another value may run code that edits the dict).
    struct Slot {
        PyRef key;
        bool fetched = false;
        PyRef object;      // null when the dict lacks the column
        bool str = false;  // whether `object` is an exact str
        // Its value as converted for this dict (by the filter, or by
        // converted()), or null.
        Value* judged = nullptr;

        // Its borrowed text, encoded when first asked for.
        std::string_view text() const {
            if (!utf8) {
                utf8.emplace(object.get());
            }
            return utf8->text();
        }
        mutable std::optional<Utf8View> utf8;

        Value take() const;
        // The same, into `target`: rows judged one after another refill
        // their values in place.
        void take_into(Value& target) const;
        // Lets go of the value, for the next dict.
        void clear() noexcept {
            str = false;
            utf8.reset();
            object = PyRef();
            fetched = false;
            judged = nullptr;
        }
    };

    // The reading of one dict: slots are filled as asked for and let go of
    // when it ends, so that nothing of one dict is seen with the next.
    class Fetch {
    public:
        Fetch(DictReader& reader, PyObject* dict);
        ~Fetch();
        Fetch(const Fetch&) = delete;
        Fetch& operator=(const Fetch&) = delete;

        PyObject* dict() const noexcept { return dict_; }
        // Looks up the `wanted` slots. Should one hold a value whose
        // conversion may run Python code (which could edit the dict), every
        // other wanted column is looked up first, so that all are read from
        // the dict as the caller passed it.
        void columns(const std::vector<std::size_t>& wanted);
    private:
        // Whether the slot's value converts without running Python code.
        bool look_up(std::size_t slot);

        DictReader& reader_;
        PyObject* dict_;
    };

    explicit DictReader(std::vector<std::string> columns);

    const std::vector<std::string>& columns() const noexcept { return columns_; }
    // The slots of `names`, which must all be wanted columns.
    std::vector<std::size_t> slots_of(const std::vector<std::string>& names) const;
    Slot& slot(std::size_t number) noexcept { return slots_[number]; }
    const Slot& slot(std::size_t number) const noexcept { return slots_[number]; }

    // The slot's value in the dict at hand, converted at most once per dict.
    const Value& converted(std::size_t number);
    // The row of the dict's values of `slots` (those it has), with room for
    // `room` more. A value converted already is moved out of where it was
    // judged when `take_judged`, else copied.
    Row fetched_row(const std::vector<std::size_t>& slots, std::size_t room, bool take_judged);
    // Makes `row` hold, in slot order, the fetched slots of `slots`
    // (recorded in `layout`), keeping the row as it is when the dict at hand
    // has the same of them as the last.
    void refill(Row& row, std::vector<std::size_t>& layout, const std::vector<std::size_t>& slots) const;
    // Stores the dict's values of the slots of `layout` into the entries of
    // `row` (as refill() laid them out), each converted once per dict.
    void fill(Row& row, const std::vector<std::size_t>& layout);

private:
    std::vector<std::string> columns_;
    std::vector<Slot> slots_;
    std::vector<std::size_t> touched_;  // the slots the dict at hand filled
    std::vector<Value> scratch_;        // one per slot, for converted()
};

}  // namespace vorn::py
