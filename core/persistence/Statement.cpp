// Prepared statements and value bindings.
#include "core/persistence/Statement.h"

#include <utility>

#include <sqlite3.h>

#include "platform/foundation/DateFormat.h"

namespace core::persistence {

Statement::~Statement()
{
    if (m_statement)
        sqlite3_finalize(m_statement);
}

// Exchanging the pointer for null leaves `other` empty, so its destructor does not finalize the
// statement now owned here.
Statement::Statement(Statement&& other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr))
    , m_error(std::move(other.m_error))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    // Without this test, self-assignment would finalize the statement and then go on holding the
    // dead pointer.
    if (this != &other) {
        if (m_statement)
            sqlite3_finalize(m_statement);
        m_statement = std::exchange(other.m_statement, nullptr);
        m_error = std::move(other.m_error);
    }
    return *this;
}

int Statement::prepare(sqlite3* db, std::string_view sql)
{
    // A Statement can be prepared again. The old one goes first, so the object is empty on each
    // failure path.
    if (m_statement) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
    if (!db) {
        m_error = "no database connection";
        return SQLITE_MISUSE;
    }
    // The length is passed because a string_view need not end in a zero byte. Empty SQL gives
    // SQLITE_OK with a null statement, so isPrepared() can be false after success.
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_statement, nullptr);
    if (rc != SQLITE_OK) {
        m_error = sqlite3_errmsg(db);
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
    return rc;
}

int Statement::bindAll(Bindings const& values, int first)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        // SQLite counts parameters from 1: with `first` 3, two values go to 3 and 4. Values bound
        // before a failure stay bound.
        int rc = bind(m_statement, first + static_cast<int>(i), values[i]);
        if (rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

int Statement::bind(sqlite3_stmt* statement, int index, foundation::Value const& value)
{
    using Kind = foundation::Value::Kind;
    switch (value.kind()) {
    case Kind::Bool:
    case Kind::Integer:
        return sqlite3_bind_int64(statement, index, value.int64Value());
    case Kind::Real:
        return sqlite3_bind_double(statement, index, value.doubleValue());
    case Kind::String: {
        auto const& text = value.asString();
        return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    case Kind::Data: {
        auto const& bytes = value.asData();
        return sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    case Kind::Date: {
        auto text = foundation::formatDate(value.asDate(), kDatePattern);
        // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because this local string
        // dies on return.
        return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    case Kind::Null:
    case Kind::Array:
    case Kind::Dictionary:
        break;
    }
    // Arrays and dictionaries have no column form here and are bound as NULL, without an error.
    return sqlite3_bind_null(statement, index);
}

} // namespace core::persistence
