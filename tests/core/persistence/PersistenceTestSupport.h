// Shared pieces of the persistence tests: a fixture that points the layer at a fresh home, and
// a second, raw SQLite connection to the same file for looking behind the layer's back.
#pragma once

#include "core/persistence/DBFolder.h"

#include <optional>
#include <string>

#include <sqlite3.h>

#include "core/persistence/SQLiteInstanceManager.h"
#include "tests/support/TestSupport.h"

namespace core::persistence::testing {

class PersistenceTest : public testing_support::AppTest {
protected:
    PersistenceTest() { SQLiteInstanceManager::sharedManager().resetForTesting(); }
    ~PersistenceTest() override { SQLiteInstanceManager::sharedManager().resetForTesting(); }

    // Another run of the process: the connection is closed and the identity map is empty.
    static void restart() { SQLiteInstanceManager::sharedManager().resetForTesting(); }
    static std::string databasePath() { return SQLiteInstanceManager::sharedManager().databaseFilepath(); }
    // For a test that holds the database locked from another connection on purpose: the layer
    // fails at once instead of waiting out its busy timeout.
    static void failWhenLocked() { SQLiteInstanceManager::sharedManager().setBusyTimeoutForTesting(0); }
};

class RawDatabase {
public:
    explicit RawDatabase(std::string const& path) { sqlite3_open(path.c_str(), &m_db); }
    ~RawDatabase() { sqlite3_close(m_db); }
    RawDatabase(RawDatabase const&) = delete;
    RawDatabase& operator=(RawDatabase const&) = delete;

    bool exec(std::string const& sql) { return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

    // The first column of the first row as text; nothing for no row or NULL.
    std::optional<std::string> text(std::string const& sql)
    {
        sqlite3_stmt* statement = nullptr;
        std::optional<std::string> out;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW
            && sqlite3_column_type(statement, 0) != SQLITE_NULL)
            out = reinterpret_cast<char const*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return out;
    }
    std::string textOr(std::string const& sql, std::string fallback = "<none>") { return text(sql).value_or(fallback); }

private:
    sqlite3* m_db = nullptr;
};

// A new, unsaved folder record with the name.
inline std::shared_ptr<DBFolder> makeFolder(std::string name)
{
    auto folder = DBFolder::create();
    folder->setFolName(std::move(name));
    return folder;
}

} // namespace core::persistence::testing
