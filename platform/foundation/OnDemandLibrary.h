#pragma once
// A C library opened by its file name (dlopen) when the program first wants
// it, instead of being linked to the program: the dynamic loader then neither
// maps nor relocates it, nor the libraries it brings, before main. The program
// calls such a library only through a table of function pointers bound once
// by symbol name. A library that cannot be opened, or lacks a function,
// leaves its table unusable with the reason, said once in the log; callers
// check usable() and take their failure path.
//
// A table is a struct deriving from OnDemandTable with
//   static constexpr const char *kName = "libcurl";                  // in failures
//   static constexpr const char *kFiles[] = {"libcurl.so.4", ...};   // tried in turn
//   QString bind(LibrarySymbols &symbols);  // binds every pointer; returns
//       symbols.failure(), or why a set-up step after the binding failed
// and is reached from any thread with onDemandLibrary<Table>(): made by
// whichever thread asks first, never unloaded (workers may still be inside the
// library while the process exits).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// A table whose functions keep the library's own names lists them once, as
// the argument list of a macro, and gives that list each of these:
//   #define ARCHIVE_FUNCTIONS(F) F(archive_read_new) F(archive_read_free) ...
//   ARCHIVE_FUNCTIONS(GLIMMORA_ON_DEMAND_POINTER)  // the members, typed from the headers
//   QString bind(LibrarySymbols &symbols)
//   {
//       ARCHIVE_FUNCTIONS(GLIMMORA_ON_DEMAND_BIND) // each bound by its name
//       return symbols.failure();
//   }
// so that no function is declared without being bound.
#define GLIMMORA_ON_DEMAND_POINTER(name) decltype(&::name) name = nullptr;
#define GLIMMORA_ON_DEMAND_BIND(name) symbols.bind(name, #name);

namespace platform {

struct OnDemandTable {
    // Why the library cannot be used; empty when it can.
    QString failure;
    bool usable() const { return failure.isEmpty(); }
};

// A library opened from the first of its files that loads, and its functions
// found by name (in it and in the libraries it brings).
class LibrarySymbols {
public:
    LibrarySymbols(const char *name, const QList<QByteArray> &files);
    LibrarySymbols(const LibrarySymbols &) = delete;
    LibrarySymbols &operator=(const LibrarySymbols &) = delete;

    // Null, and remembered as missing, when the library lacks the symbol or
    // did not open.
    template <typename Function> void bind(Function *&slot, const char *symbol)
    {
        slot = reinterpret_cast<Function *>(find(symbol));
    }

    // Empty when the library opened and every symbol bound so far was found.
    QString failure() const;

private:
    void *find(const char *symbol);

    QString m_name;
    void *m_handle = nullptr;
    QString m_openFailure;
    QStringList m_missing;
};

namespace ondemand_detail {

void logFailure(const QString &failure);

template <typename Table> struct State {
    std::mutex lock;
    std::atomic<const Table *> current{nullptr};
    QList<QByteArray> files; // the tests' files; empty: the table's own
    // Every table made, by the files it was made from: kept, since a caller
    // on another thread may still hold one when the tests point elsewhere.
    std::vector<std::pair<QList<QByteArray>, std::unique_ptr<const Table>>> made;

    static State &instance()
    {
        static auto *state = new State; // never destroyed, as the library is never unloaded
        return *state;
    }
};

} // namespace ondemand_detail

template <typename Table> const Table &onDemandLibrary()
{
    auto &state = ondemand_detail::State<Table>::instance();
    if (const Table *table = state.current.load(std::memory_order_acquire))
        return *table;
    const std::lock_guard<std::mutex> held(state.lock);
    if (const Table *table = state.current.load(std::memory_order_relaxed))
        return *table;
    QList<QByteArray> files = state.files;
    if (files.isEmpty()) {
        for (const char *file : Table::kFiles)
            files.append(QByteArray(file));
    }
    const Table *table = nullptr;
    for (const auto &[tried, made] : state.made) {
        if (tried == files)
            table = made.get();
    }
    if (!table) {
        auto made = std::make_unique<Table>();
        LibrarySymbols symbols(Table::kName, files);
        made->failure = made->bind(symbols);
        if (!made->usable())
            ondemand_detail::logFailure(made->failure);
        table = made.get();
        state.made.emplace_back(files, std::move(made));
    }
    state.current.store(table, std::memory_order_release);
    return *table;
}

// Tests: the files the library is opened from at the next call (a file that
// does not exist shows the callers' failure paths); {} for the table's own.
// A table made before is used again for the same files.
template <typename Table> void setOnDemandLibraryFilesForTesting(QList<QByteArray> files)
{
    auto &state = ondemand_detail::State<Table>::instance();
    const std::lock_guard<std::mutex> held(state.lock);
    state.files = std::move(files);
    state.current.store(nullptr, std::memory_order_release);
}

} // namespace platform
