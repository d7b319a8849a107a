// The process-wide owner of the photo library's SQLite connection, of the layer's one recursive
// lock and of the identity map (one live record instance per class and key).
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/persistence/DateText.h"
#include "core/persistence/RecordClass.h"

struct sqlite3;
struct sqlite3_stmt;

namespace core::persistence {

class SQLitePersistentObject;

// Threads: every member function may be called from any thread; each takes lock() itself.
// Callers that need several steps to be one sequence (the reader, save, deletes) hold lock()
// around them: it is recursive because save saves referenced records and the reader reads them
// while it is held. Lock order: this lock before any record's field lock, never the reverse.
class SQLiteInstanceManager {
public:
    // The one manager, created on first call and never destroyed.
    static SQLiteInstanceManager& sharedManager();

    std::recursive_mutex& lock() { return m_lock; }

    // The open connection, opened on first use ("PRAGMA encoding", "PRAGMA auto_vacuum=1").
    // Null when the file cannot be opened; the next call tries again.
    sqlite3* database();
    // Documents/camera.sqlite3 of the device home, computed on first use and kept; computing it
    // creates Documents when it is missing.
    std::string const& databaseFilepath();
    // Runs one statement; its errors are dropped without a log line. False on failure.
    bool executeUpdateSQL(std::string_view sql);

    // A prepared statement kept for the life of the connection, reset. Null when it cannot be
    // prepared (the message goes to *error). For statements that are never in use twice at once:
    // the caller finishes with it (reset) before anything may reuse it, and binds every parameter
    // before each step (the bindings of the last use stay, and may point at texts gone since).
    sqlite3_stmt* cachedStatement(std::string const& sql, std::string* error = nullptr);
    // The same for a statement that one record class runs on every save, found by the class
    // instead of by its text.
    enum class ClassStatement { NextKey, UpdateKey, Insert };
    sqlite3_stmt* classStatement(RecordClass const&, ClassStatement, std::string const& sql, std::string* error = nullptr);

    // The identity map. The map holds a strong reference: a record lives until it is removed.
    std::shared_ptr<SQLitePersistentObject> objectInMemory(RecordClass const&, int pk);
    // Puts the record under its key, replacing an earlier entry.
    void registerObjectInMemory(std::shared_ptr<SQLitePersistentObject>);
    // Registers it only when no entry with its key exists; true when it was put in.
    bool registerIfAbsent(std::shared_ptr<SQLitePersistentObject>);
    // Removes the entry of the record's key only when it holds this very record.
    void unregisterObject(SQLitePersistentObject const&);
    std::size_t objectsInMemoryCount();
    // The map's entries of one class, for a reader that holds lock() throughout.
    std::unordered_map<int, std::shared_ptr<SQLitePersistentObject>>& objectsOfClass(RecordClass const& recordClass)
    {
        return m_objects[&recordClass];
    }

    // Classes whose schema check is done in this process (and connection).
    bool isChecked(RecordClass const&);
    void setChecked(RecordClass const&, bool);
    // The same for a caller that holds lock().
    bool isCheckedUnderLock(RecordClass const& recordClass) const
    {
        return recordClass.serial < m_checked.size() && m_checked[recordClass.serial];
    }

    // How long a statement waits for another connection (another process on the same library)
    // to let go of the database before it fails as busy.
    static constexpr int kBusyTimeoutMilliseconds = 5000;
    // For the tests that hold the database locked on purpose; applies to the open connection too.
    void setBusyTimeoutForTesting(int milliseconds);
    struct BusyWait {
        int timeoutMilliseconds = kBusyTimeoutMilliseconds;
        std::chrono::steady_clock::time_point since; // when the wait at hand began
    };

    // The open batch: one SQLite transaction that the saves and deletes inside it join. A single
    // save is a batch of its own (with the referenced records it saves); a Transaction opens one
    // around many. Whatever the batch did is undone together when it rolls back.
    struct SaveUndo {
        std::shared_ptr<SQLitePersistentObject> record;
        int oldPk = -1;
    };
    struct SaveTransaction {
        int depth = 0;              // open saves and Transaction scopes
        bool failed = false;        // once set, the batch writes nothing more and rolls back at its end
        std::string error;          // what failed first
        std::vector<SaveUndo> undo; // written, in order
        std::vector<std::shared_ptr<SQLitePersistentObject>> registered; // put in the map by the batch
        std::vector<std::shared_ptr<SQLitePersistentObject>> deleted;    // taken out of it by the batch
        DateTextWriter dates;                                            // the batch's date texts
        std::vector<std::string> boundTexts; // texts a row's write binds without a copy, until its step
    };
    SaveTransaction& saveTransaction() { return m_transaction; } // under lock()
    // Forgets every checked class: a rolled-back batch may have undone tables it created.
    void clearChecked();

    // Closes the connection and forgets the path, the checked classes and every record in the
    // map, so that a test (or a benchmark run) starts on the home it has just set.
    void resetForTesting();

private:
    SQLiteInstanceManager() = default;
    ~SQLiteInstanceManager() = delete;

    void closeConnection();

    std::recursive_mutex m_lock;
    // Everything below is guarded by m_lock.
    sqlite3* m_database = nullptr;
    std::string m_databaseFilepath;
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
    std::vector<std::array<sqlite3_stmt*, 3>> m_classStatements; // by class serial; owned by m_statements
    std::unordered_map<RecordClass const*, std::unordered_map<int, std::shared_ptr<SQLitePersistentObject>>> m_objects;
    std::vector<bool> m_checked; // by class serial
    SaveTransaction m_transaction;
    BusyWait m_busyWait; // the connection's busy handler reads it while a statement waits
};

} // namespace core::persistence
