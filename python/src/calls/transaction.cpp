// The class KernTableTransaction: a journaled multi-file change driven from
// Python. It owns one core TableTransaction until commit.

#include <memory>

#include "calls/functions.hpp"
#include "vorn/storage/txn.hpp"

namespace vorn::py {

namespace {

// Python instance layout: the object header followed by the owned core transaction pointer.
struct TransactionObject {
    PyObject_HEAD
    // Owned; null once committed (and before construction finished).
    TableTransaction* transaction;
};

// Unchecked cast, reached only from this type's slots.
TransactionObject* as_transaction(PyObject* self) { return reinterpret_cast<TransactionObject*>(self); }

// Gate used by every method: once commit has cleared the pointer, each call raises RuntimeError
// instead of reaching freed memory.
TableTransaction& open_transaction(PyObject* self) {
    TableTransaction* transaction = as_transaction(self)->transaction;
    if (transaction == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "Transaction already committed");
        throw PythonErrorSet{};
    }
    return *transaction;
}

// Shared None result for the methods that return no value.
PyRef none() { return PyRef::borrow(Py_None); }

PyObject* transaction_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"folder", "operation", nullptr};
        PyObject* slots[2] = {nullptr, nullptr};
        // Both folder and operation are required.
        unpack(args, kwargs, "OO:KernTableTransaction", names, slots);
        const std::string folder = arg_path(slots[0], "KernTableTransaction", "folder");
        std::string operation = arg_str(slots[1], "KernTableTransaction", "operation");
        // Allocate first: once the journal is on disk nothing may fail before
        // the instance owns it.
        auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
        // The default tp_alloc zero-fills, so the pointer is null until it is assigned. If the
        // TableTransaction constructor throws, dropping self runs transaction_dealloc, whose
        // delete of a null pointer does nothing.
        PyRef self = check(alloc(type, 0));
        as_transaction(self.get())->transaction = new TableTransaction(folder, std::move(operation));
        return self;
    });
}

void transaction_dealloc(PyObject* self) {
    // Dropping an open transaction leaves its journal for the next recovery.
    delete as_transaction(self)->transaction;
    // The type is read before the memory is freed, because self must not be touched afterwards.
    PyTypeObject* type = Py_TYPE(self);
    auto free_object = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_object(self);
    // Instances of heap types hold a reference to their type.
    PyRef::steal(reinterpret_cast<PyObject*>(type));
}

PyObject* transaction_backup(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"path", nullptr};
        PyObject* slots[1] = {nullptr};
        unpack(args, kwargs, "O:backup", names, slots);
        const std::string path = arg_path(slots[0], "backup", "path");
        // The path is passed to the open transaction, and None is returned.
        open_transaction(self).backup(path);
        return none();
    });
}

PyObject* transaction_record_create(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"path", nullptr};
        PyObject* slots[1] = {nullptr};
        unpack(args, kwargs, "O:record_create", names, slots);
        const std::string path = arg_path(slots[0], "record_create", "path");
        // Same pattern as backup: the path is converted, then recorded on the open transaction.
        open_transaction(self).record_create(path);
        return none();
    });
}

PyObject* transaction_record_delete(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded([&] {
        static const char* const names[] = {"path", "content", nullptr};
        PyObject* slots[2] = {nullptr, nullptr};
        unpack(args, kwargs, "OO:record_delete", names, slots);
        const std::string path = arg_path(slots[0], "record_delete", "path");
        std::string content = arg_str(slots[1], "record_delete", "content");
        // The converted content string is moved into the call rather than copied.
        open_transaction(self).record_delete(path, std::move(content));
        return none();
    });
}

PyObject* transaction_commit(PyObject* self, PyObject*) {
    return guarded([&] {
        // Ownership moves into a unique_ptr and the field is cleared before commit runs. Whether
        // commit returns or throws, the core object is then deleted and later calls report
        // "Transaction already committed", so a failed commit cannot be retried on this instance.
        std::unique_ptr<TableTransaction> transaction(&open_transaction(self));
        as_transaction(self)->transaction = nullptr;
        transaction->commit();
        return none();
    });
}

PyObject* transaction_rollback(PyObject* self, PyObject*) {
    return guarded([&] {
        // Rollback leaves the pointer in place, so open_transaction still accepts calls on this
        // instance afterwards.
        open_transaction(self).rollback();
        return none();
    });
}

// Same cast as in the table class: CPython keeps methods as PyCFunction, and METH_KEYWORDS makes
// it pass the keyword dict.
template <PyObject* (*Method)(PyObject*, PyObject*, PyObject*)>
PyCFunction with_keywords() {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Method));
}

PyMethodDef transaction_methods[] = {
    {"backup", with_keywords<transaction_backup>(), METH_VARARGS | METH_KEYWORDS, "backup($self, path)\n--\n\n"},
    {"record_create", with_keywords<transaction_record_create>(), METH_VARARGS | METH_KEYWORDS,
     "record_create($self, path)\n--\n\n"},
    {"record_delete", with_keywords<transaction_record_delete>(), METH_VARARGS | METH_KEYWORDS,
     "record_delete($self, path, content)\n--\n\n"},
    {"commit", transaction_commit, METH_NOARGS, "commit($self)\n--\n\n"},
    {"rollback", transaction_rollback, METH_NOARGS, "rollback($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

char transaction_doc[] = "KernTableTransaction(folder, operation)\n--\n\n";

PyType_Slot transaction_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(transaction_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(transaction_dealloc)},
    {Py_tp_methods, transaction_methods},
    {Py_tp_doc, transaction_doc},
    {0, nullptr},
};

// Not subclassable from Python; the basic size covers the owned pointer.
PyType_Spec transaction_spec = {
    "vorn._native.KernTableTransaction",
    sizeof(TransactionObject),
    0,
    Py_TPFLAGS_DEFAULT,
    transaction_slots,
};

}  // namespace

// Creates a new heap type on each call; the caller receives the only reference.
PyRef make_table_transaction_type() { return check(PyType_FromSpec(&transaction_spec)); }

}  // namespace vorn::py
