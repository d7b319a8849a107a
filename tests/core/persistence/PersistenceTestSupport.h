// Shared pieces of the persistence tests: a fixture that points the layer at a fresh home, and
// a second, raw SQLite connection to the same file for looking behind the layer's back.
#pragma once

#include "core/persistence/DBFolder.h"

#include <fstream>
#include <optional>
#include <string>

#include <sqlite3.h>

#include "core/persistence/SQLiteInstanceManager.h"
#include "tests/support/TestSupport.h"

namespace testing_support::persistence {

using namespace core::persistence;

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

// The first page of a table (its root) overwritten with bytes SQLite refuses as a page, as a
// damaged disk leaves it: every read of the table fails as malformed. The file must not be open
// in the layer while it is damaged (restart() first).
class DamagedTable {
public:
    DamagedTable(std::string path, std::string const& table)
        : m_path(std::move(path))
    {
        {
            RawDatabase raw(m_path);
            m_pageSize = std::stol(raw.textOr("PRAGMA page_size", "0"));
            long root = std::stol(raw.textOr("SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'", "0"));
            m_offset = (root - 1) * m_pageSize;
            if (root < 2 || m_pageSize <= 0)
                return;
        }
        std::fstream file(m_path, std::ios::in | std::ios::out | std::ios::binary);
        std::string garbage(static_cast<std::size_t>(m_pageSize), '\xee');
        file.seekp(m_offset);
        file.write(garbage.data(), m_pageSize);
        m_damaged = file.good();
    }
    bool isDamaged() const { return m_damaged; }

private:
    std::string m_path;
    long m_pageSize = 0;
    long m_offset = 0;
    bool m_damaged = false;
};

// A new, unsaved folder record with the name.
inline std::shared_ptr<DBFolder> makeFolder(std::string name)
{
    auto folder = DBFolder::create();
    folder->setFolName(std::move(name));
    return folder;
}

} // namespace testing_support::persistence
