// Reading the wanted columns of the caller's dicts, one dict at a time.

#include "rows/dict_reader.hpp"

#include <algorithm>
#include <stdexcept>

namespace vorn::py {

bool converts_plainly(PyObject* value) {
    return value == Py_None || PyBool_Check(value) || PyLong_CheckExact(value) || PyFloat_CheckExact(value) ||
           PyUnicode_CheckExact(value);
}

std::optional<std::int64_t> exact_int(PyObject* value) {
    if (!PyLong_CheckExact(value)) {
        return std::nullopt;
    }
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
    return overflow == 0 ? std::optional<std::int64_t>(number) : std::nullopt;
}

// ---------------------------------------------------------------- slots

Value DictReader::Slot::take() const {
    if (str) {
        return text_to_value(text());
    }
    PyObject* value = object.get();
    if (const std::optional<std::int64_t> number = exact_int(value)) {
        return Value(*number);
    }
    if (PyFloat_CheckExact(value)) {
        return Value(PyFloat_AsDouble(value));
    }
    return py_to_value(value);
}

void DictReader::Slot::take_into(Value& target) const {
    if (str) {
        assign_text_value(target, text());
    } else {
        target = take();
    }
}

// ---------------------------------------------------------------- one dict

DictReader::Fetch::Fetch(DictReader& reader, PyObject* dict) : reader_(reader), dict_(dict) {
    reader_.touched_.clear();
}

DictReader::Fetch::~Fetch() {
    // Most dicts are dropped after a column or two: only what was touched
    // is reset.
    for (const std::size_t number : reader_.touched_) {
        reader_.slots_[number].clear();
    }
}

void DictReader::Fetch::columns(const std::vector<std::size_t>& wanted) {
    bool plain = true;
    for (const std::size_t number : wanted) {
        plain = look_up(number) && plain;
    }
    if (!plain) {
        for (std::size_t number = 0; number < reader_.slots_.size(); ++number) {
            look_up(number);
        }
    }
}

bool DictReader::Fetch::look_up(std::size_t number) {
    Slot& slot = reader_.slots_[number];
    if (slot.fetched) {
        return true;  // a value that was not plain had every slot fetched at once
    }
    reader_.touched_.push_back(number);
    slot.fetched = true;
    PyObject* value = PyDict_GetItemWithError(dict_, slot.key.get());
    if (value == nullptr) {
        if (PyErr_Occurred() != nullptr) {
            throw PythonErrorSet{};
        }
        return true;
    }
    slot.object = PyRef::borrow(value);
    if (PyUnicode_CheckExact(value)) {
        slot.str = true;
        return true;
    }
    return converts_plainly(value);
}

// ---------------------------------------------------------------- the reader

DictReader::DictReader(std::vector<std::string> columns) : columns_(std::move(columns)) {
    slots_.resize(columns_.size());
    scratch_.resize(columns_.size());
    for (std::size_t number = 0; number < columns_.size(); ++number) {
        // Interned, the key is mostly the very object the caller's dicts
        // hold, which a lookup recognises by identity.
        PyObject* key = make_str(columns_[number]).release();
        PyUnicode_InternInPlace(&key);
        slots_[number].key = PyRef::steal(key);
    }
}

std::vector<std::size_t> DictReader::slots_of(const std::vector<std::string>& names) const {
    std::vector<std::size_t> numbers;
    numbers.reserve(names.size());
    for (const std::string& name : names) {
        const auto found = std::find(columns_.begin(), columns_.end(), name);
        if (found == columns_.end()) {
            // The plan lists every column a way reads; anything else is a
            // fault of ours, never of the caller's data.
            throw std::logic_error("column '" + name + "' is not among the columns the statement reads");
        }
        numbers.push_back(static_cast<std::size_t>(found - columns_.begin()));
    }
    return numbers;
}

const Value& DictReader::converted(std::size_t number) {
    Slot& slot = slots_[number];
    if (slot.judged == nullptr) {
        slot.take_into(scratch_[number]);
        slot.judged = &scratch_[number];
    }
    return *slot.judged;
}

Row DictReader::fetched_row(const std::vector<std::size_t>& slots, std::size_t room, bool take_judged) {
    // Room for the columns present and `room` more: rows are many, and room
    // for absent columns would only be memory to fault in.
    std::size_t present = 0;
    for (const std::size_t number : slots) {
        present += slots_[number].object ? 1 : 0;
    }
    Row row;
    row.reserve(present + room);
    for (const std::size_t number : slots) {
        Slot& slot = slots_[number];
        if (!slot.object) {
            continue;
        }
        // A judged value lies in the filter's row, which the next dict
        // refills anyway.
        if (slot.judged == nullptr) {
            row.append(columns_[number], slot.take());
        } else {
            row.append(columns_[number], take_judged ? std::move(*slot.judged) : *slot.judged);
        }
    }
    return row;
}

void DictReader::refill(Row& row, std::vector<std::size_t>& layout, const std::vector<std::size_t>& slots) const {
    std::size_t position = 0;
    bool same_layout = true;
    for (const std::size_t number : slots) {
        if (slots_[number].object) {
            same_layout = same_layout && position < layout.size() && layout[position] == number;
            ++position;
        }
    }
    if (same_layout && position == layout.size()) {
        return;
    }
    layout.clear();
    row.clear();
    for (const std::size_t number : slots) {
        if (slots_[number].object) {
            layout.push_back(number);
            row.append(columns_[number], Value());
        }
    }
}

void DictReader::fill(Row& row, const std::vector<std::size_t>& layout) {
    auto entry = row.begin();
    for (const std::size_t number : layout) {
        Slot& slot = slots_[number];
        if (slot.judged != nullptr) {
            entry->second = *slot.judged;  // converted once per dict
        } else {
            slot.take_into(entry->second);
            slot.judged = &entry->second;
        }
        ++entry;
    }
}

}  // namespace vorn::py
