// The connection, the statement cache and the identity map.
#include "core/persistence/SQLiteInstanceManager.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "core/persistence/RecordClass.h"
#include "core/persistence/SQLitePersistentObject.h"
#include "platform/foundation/AppPaths.h"
#include "platform/foundation/Files.h"

namespace core::persistence {

namespace {

// Waits for another process's write to end, for up to the timeout. The poll is short: a process
// writing back to back leaves the database free only between its transactions, and a poll of
// SQLite's own timeout (up to 100 ms) misses those gaps until it gives up, however often they come.
int waitForOtherWriter(void* context, int attempt)
{
    auto& wait = *static_cast<SQLiteInstanceManager::BusyWait*>(context);
    auto now = std::chrono::steady_clock::now();
    if (attempt == 0)
        wait.since = now;
    if (now - wait.since >= std::chrono::milliseconds(wait.timeoutMilliseconds))
        return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(attempt < 50 ? 100 : 250));
    return 1;
}

} // namespace

SQLiteInstanceManager& SQLiteInstanceManager::sharedManager()
{
    // Never destroyed: records and worker threads may still use it while the process exits.
    static SQLiteInstanceManager* s_manager = new SQLiteInstanceManager;
    return *s_manager;
}

std::string const& SQLiteInstanceManager::databaseFilepath()
{
    std::lock_guard guard(m_lock);
    if (m_databaseFilepath.empty()) {
        auto documents = foundation::AppPaths::shared().documentsDirectory();
        (void)foundation::createDirectory(documents).has_value(); // opening reports a failure
        std::string name = "camera";
        m_databaseFilepath = foundation::joinPath(documents, name + ".sqlite3");
    }
    return m_databaseFilepath;
}

namespace {

// The database's auto-vacuum mode; -1 when it cannot be read.
int autoVacuumMode(sqlite3* db)
{
    sqlite3_stmt* statement = nullptr;
    int mode = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA auto_vacuum", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        mode = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return mode;
}

} // namespace

sqlite3* SQLiteInstanceManager::database()
{
    std::lock_guard guard(m_lock);
    if (m_database)
        return m_database;
    auto const& path = databaseFilepath();
    sqlite3* db = nullptr;
    // Every use is serialized by m_lock, so the connection needs no mutex of its own.
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    m_database = db;
    // A second process on the library waits for the other's write instead of failing at once.
    sqlite3_busy_handler(db, waitForOtherWriter, &m_busyWait);
    executeUpdateSQL("PRAGMA encoding = \"UTF-8\"");
    // Setting the mode writes the header even when it holds the mode already: a sync at every launch.
    if (autoVacuumMode(db) != 1)
        executeUpdateSQL("PRAGMA auto_vacuum=1");
    return m_database;
}

bool SQLiteInstanceManager::executeUpdateSQL(std::string_view sql)
{
    std::lock_guard guard(m_lock);
    sqlite3* db = database();
    if (!db)
        return false;
    std::string text(sql);
    return sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

sqlite3_stmt* SQLiteInstanceManager::cachedStatement(std::string const& sql, std::string* error)
{
    std::lock_guard guard(m_lock);
    if (auto it = m_statements.find(sql); it != m_statements.end())
        return it->second;
    sqlite3* db = database();
    if (!db) {
        if (error)
            *error = "unable to open database file";
        return nullptr;
    }
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK) {
        if (error)
            *error = sqlite3_errmsg(db);
        sqlite3_finalize(statement);
        return nullptr;
    }
    m_statements.emplace(sql, statement);
    return statement;
}

sqlite3_stmt* SQLiteInstanceManager::classStatement(RecordClass const& recordClass, ClassStatement which, std::string const& sql,
    std::string* error)
{
    std::lock_guard guard(m_lock);
    if (recordClass.serial >= m_classStatements.size())
        m_classStatements.resize(recordClass.serial + 1, {});
    auto& statement = m_classStatements[recordClass.serial][static_cast<std::size_t>(which)];
    if (!statement)
        statement = cachedStatement(sql, error);
    return statement;
}

std::shared_ptr<SQLitePersistentObject> SQLiteInstanceManager::objectInMemory(RecordClass const& recordClass, int pk)
{
    std::lock_guard guard(m_lock);
    auto byClass = m_objects.find(&recordClass);
    if (byClass == m_objects.end())
        return nullptr;
    auto it = byClass->second.find(pk);
    return it == byClass->second.end() ? nullptr : it->second;
}

void SQLiteInstanceManager::registerObjectInMemory(std::shared_ptr<SQLitePersistentObject> record)
{
    std::lock_guard guard(m_lock);
    auto& byKey = m_objects[&record->objectClass()];
    int pk = record->pk();
    byKey[pk] = std::move(record);
}

bool SQLiteInstanceManager::registerIfAbsent(std::shared_ptr<SQLitePersistentObject> record)
{
    std::lock_guard guard(m_lock);
    auto& byKey = m_objects[&record->objectClass()];
    int pk = record->pk();
    return byKey.try_emplace(pk, std::move(record)).second;
}

void SQLiteInstanceManager::unregisterObject(SQLitePersistentObject const& record)
{
    std::lock_guard guard(m_lock);
    auto byClass = m_objects.find(&record.objectClass());
    if (byClass == m_objects.end())
        return;
    auto it = byClass->second.find(record.pk());
    if (it != byClass->second.end() && it->second.get() == &record)
        byClass->second.erase(it);
}

std::size_t SQLiteInstanceManager::objectsInMemoryCount()
{
    std::lock_guard guard(m_lock);
    std::size_t count = 0;
    for (auto const& [recordClass, byKey] : m_objects)
        count += byKey.size();
    return count;
}

bool SQLiteInstanceManager::isChecked(RecordClass const& recordClass)
{
    std::lock_guard guard(m_lock);
    return isCheckedUnderLock(recordClass);
}

void SQLiteInstanceManager::setChecked(RecordClass const& recordClass, bool checked)
{
    std::lock_guard guard(m_lock);
    if (recordClass.serial >= m_checked.size())
        m_checked.resize(recordClass.serial + 1, false);
    m_checked[recordClass.serial] = checked;
}

void SQLiteInstanceManager::clearChecked()
{
    std::lock_guard guard(m_lock);
    m_checked.clear();
}

void SQLiteInstanceManager::setBusyTimeoutForTesting(int milliseconds)
{
    std::lock_guard guard(m_lock);
    m_busyWait.timeoutMilliseconds = milliseconds;
}

void SQLiteInstanceManager::closeConnection()
{
    for (auto& [sql, statement] : m_statements)
        sqlite3_finalize(statement);
    m_statements.clear();
    m_classStatements.clear();
    if (m_database)
        sqlite3_close(m_database);
    m_database = nullptr;
}

void SQLiteInstanceManager::resetForTesting()
{
    std::lock_guard guard(m_lock);
    closeConnection();
    m_databaseFilepath.clear();
    m_checked.clear();
    // Records may refer to each other; move them out before they are released.
    auto objects = std::move(m_objects);
    m_objects.clear();
    m_transaction = {};
    m_busyWait.timeoutMilliseconds = kBusyTimeoutMilliseconds;
    objects.clear();
}

} // namespace core::persistence
