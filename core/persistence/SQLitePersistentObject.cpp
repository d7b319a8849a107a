// Storing, reading, counting and deleting records; the schema check.
#include "core/persistence/SQLitePersistentObject.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <ctime>
#include <utility>

#include <sqlite3.h>

#include "core/persistence/DateText.h"
#include "core/persistence/SQLiteInstanceManager.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Log.h"

namespace core::persistence {

using foundation::Error;
using foundation::Result;

namespace {

SQLiteInstanceManager& manager() { return SQLiteInstanceManager::sharedManager(); }

bool isMissingTable(std::string_view message) { return message.find("no such table") != std::string_view::npos; }

// Runs one statement, logging a failure with "Error Message: %s".
bool execLogged(sqlite3* db, std::string const& sql)
{
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        foundation::log(std::string("Error Message: ") + (error ? error : sqlite3_errstr(rc)));
        sqlite3_free(error);
        return false;
    }
    return true;
}

// Steps a cached statement once and leaves it reset. Its bindings stay: every use of a cached
// statement binds each of its parameters before it steps.
int stepOnce(sqlite3_stmt* statement)
{
    int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    return rc;
}

// Binds a reference as its text, "DBFolder-3" (memoryMapKey()), written into `scratch`.
int bindReference(sqlite3_stmt* statement, int index, std::shared_ptr<SQLitePersistentObject> const& target, std::string& scratch)
{
    if (!target)
        return sqlite3_bind_null(statement, index);
    scratch.assign(target->objectClass().className);
    scratch += '-';
    char digits[16];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, target->pk());
    scratch.append(digits, ec == std::errc() ? end : digits);
    return sqlite3_bind_text(statement, index, scratch.data(), static_cast<int>(scratch.size()), SQLITE_STATIC);
}

// The referenced records a row's write saved first, by field: the row names these records. Most
// records refer to few, kept without an allocation.
class SavedReferences {
public:
    using Ptr = std::shared_ptr<SQLitePersistentObject>;

    void add(std::size_t field, Ptr record)
    {
        if (m_count < m_first.size())
            m_first[m_count] = { field, std::move(record) };
        else
            m_more.push_back({ field, std::move(record) });
        ++m_count;
    }
    struct Saved {
        std::size_t field = 0;
        Ptr record;
    };
    std::size_t size() const { return m_count; }
    Saved const& at(std::size_t n) const { return n < m_first.size() ? m_first[n] : m_more[n - m_first.size()]; }
    // The record saved for `field`, or null when it held none then.
    Ptr const* find(std::size_t field) const
    {
        for (std::size_t n = 0; n < m_count; ++n) {
            if (at(n).field == field)
                return &at(n).record;
        }
        return nullptr;
    }

private:
    std::array<Saved, 4> m_first;
    std::vector<Saved> m_more;
    std::size_t m_count = 0;
};

// Binds one field of a row's write. Its text goes into `scratch`, a buffer kept from row to row,
// and is bound from there without a copy: the caller keeps `scratch` until the statement has
// stepped, and the record's fields need not stay locked meanwhile.
int bindField(sqlite3_stmt* statement, int index, Field const& field, DateTextWriter& dates, std::string& scratch)
{
    return std::visit(
        [&](auto const& value) -> int {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return sqlite3_bind_null(statement, index);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return sqlite3_bind_int64(statement, index, value);
            } else if constexpr (std::is_same_v<T, double>) {
                return sqlite3_bind_double(statement, index, value);
            } else if constexpr (std::is_same_v<T, std::string>) {
                scratch.assign(value);
                return sqlite3_bind_text(statement, index, scratch.data(), static_cast<int>(scratch.size()), SQLITE_STATIC);
            } else if constexpr (std::is_same_v<T, foundation::Date>) {
                dates.write(value, scratch);
                return sqlite3_bind_text(statement, index, scratch.data(), static_cast<int>(scratch.size()), SQLITE_STATIC);
            } else {
                return bindReference(statement, index, value, scratch);
            }
        },
        field);
}

std::string columnText(sqlite3_stmt* statement, int column)
{
    auto const* text = reinterpret_cast<char const*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))) : std::string();
}

// A read that has reached this many rows makes room for the whole table at once instead of
// growing the map and its lists step by step.
constexpr std::size_t kManyRows = 256;
constexpr std::int64_t kMostRowsReserved = 1 << 20;

// Room for every row the table can hold: no more than its highest key. Only a size hint: when
// it cannot be read, the read goes on and grows as it needs.
template <typename Map, typename Results>
void reserveForTable(RecordClass const& recordClass, Map& inMemory, Results& results, std::vector<int>& fresh)
{
    Statement highest;
    if (highest.prepare(SQLiteInstanceManager::sharedManager().database(), "SELECT MAX(pk) FROM " + recordClass.tableName)
            != SQLITE_OK
        || sqlite3_step(highest.get()) != SQLITE_ROW)
        return;
    auto rows = static_cast<std::size_t>(std::clamp<std::int64_t>(sqlite3_column_int64(highest.get(), 0), 0, kMostRowsReserved));
    if (rows <= results.size())
        return;
    inMemory.reserve(std::max(inMemory.size(), rows));
    results.reserve(rows);
    fresh.reserve(rows);
}

} // namespace

SQLitePersistentObject::SQLitePersistentObject(RecordClass const& recordClass)
    : m_class(recordClass)
{
    // Numbers start at 0 and are never absent; text, dates and references start absent. Made
    // absent in one go and the numbers set after: every record read from a list is made here.
    auto const& properties = recordClass.properties;
    m_fields.resize(properties.size());
    for (std::size_t i = 0; i < properties.size(); ++i) {
        switch (properties[i].kind) {
        case PropertyKind::Integer:
            m_fields[i].emplace<std::int64_t>(0);
            break;
        case PropertyKind::Float:
        case PropertyKind::Double:
            m_fields[i].emplace<double>(0.0);
            break;
        default:
            break;
        }
    }
}

std::string SQLitePersistentObject::memoryMapKeyForObject(RecordClass const& recordClass, int pk)
{
    return recordClass.className + "-" + std::to_string(pk);
}

std::string SQLitePersistentObject::memoryMapKey() const { return memoryMapKeyForObject(m_class, pk()); }

void SQLitePersistentObject::setValue(std::string_view key, Field value)
{
    int index = m_class.indexOfProperty(key);
    if (index >= 0)
        setField(static_cast<std::size_t>(index), std::move(value));
}

Field SQLitePersistentObject::value(std::string_view key) const
{
    int index = m_class.indexOfProperty(key);
    if (index < 0)
        return {};
    std::lock_guard guard(m_fieldsLock);
    return m_fields[static_cast<std::size_t>(index)];
}

std::int64_t SQLitePersistentObject::integerField(std::size_t index) const
{
    std::lock_guard guard(m_fieldsLock);
    auto const* value = std::get_if<std::int64_t>(&m_fields[index]);
    return value ? *value : 0;
}

double SQLitePersistentObject::realField(std::size_t index) const
{
    std::lock_guard guard(m_fieldsLock);
    auto const* value = std::get_if<double>(&m_fields[index]);
    return value ? *value : 0;
}

std::optional<std::string> SQLitePersistentObject::textField(std::size_t index) const
{
    std::lock_guard guard(m_fieldsLock);
    if (auto const* value = std::get_if<std::string>(&m_fields[index]))
        return *value;
    return std::nullopt;
}

std::optional<foundation::Date> SQLitePersistentObject::dateField(std::size_t index) const
{
    std::lock_guard guard(m_fieldsLock);
    if (auto const* value = std::get_if<foundation::Date>(&m_fields[index]))
        return *value;
    return std::nullopt;
}

std::shared_ptr<SQLitePersistentObject> SQLitePersistentObject::referenceField(std::size_t index) const
{
    std::lock_guard guard(m_fieldsLock);
    if (auto const* value = std::get_if<std::shared_ptr<SQLitePersistentObject>>(&m_fields[index]))
        return *value;
    return nullptr;
}

void SQLitePersistentObject::setField(std::size_t index, Field value)
{
    {
        std::lock_guard guard(m_fieldsLock);
        m_fields[index].swap(value);
    }
    markDirty();
    // `value` now holds the previous one, which may be the last reference to a record: it goes
    // after the lock is released.
}

namespace {

template <typename Number>
void setNumber(std::mutex& lock, Field& field, Number value)
{
    Field previous;
    {
        std::lock_guard guard(lock);
        if (auto* held = std::get_if<Number>(&field)) {
            *held = value;
            return;
        }
        previous = std::exchange(field, value);
    }
}

} // namespace

void SQLitePersistentObject::setField(std::size_t index, std::int64_t value)
{
    setNumber(m_fieldsLock, m_fields[index], value);
    markDirty();
}

void SQLitePersistentObject::setField(std::size_t index, double value)
{
    setNumber(m_fieldsLock, m_fields[index], value);
    markDirty();
}

// MARK: - Storing

bool SQLitePersistentObject::save()
{
    std::lock_guard guard(manager().lock());
    if (m_alreadySaving)
        return true; // a reference cycle: the outer save writes this record
    if (isDeleted())
        return false;
    m_alreadySaving = true;
    bool stored = saveLocked();
    m_alreadySaving = false;
    return stored;
}

bool SQLitePersistentObject::saveLocked()
{
    tableCheck(m_class);
    if (pk() == 0) {
        foundation::log(
            "Object of type '" + m_class.className + "' seems to be uninitialised, perhaps init does not call super init.");
        return false;
    }
    bool dirty = isDirty();
    if (!dirty) {
        // The referenced records' flags are atomics: read in place, without a copy of the fields.
        std::lock_guard guard(m_fieldsLock);
        for (auto const& field : m_fields) {
            auto const* reference = std::get_if<std::shared_ptr<SQLitePersistentObject>>(&field);
            if (reference && *reference && !(*reference)->isDeleted() && (*reference)->isDirty())
                dirty = true;
        }
    }
    if (!dirty)
        return true;

    auto& transaction = manager().saveTransaction();
    bool outermost = transaction.depth == 0;
    if (outermost) {
        if (auto begun = beginBatch(); !begun.has_value()) {
            foundation::log(begun.error().message);
            return false;
        }
    } else if (transaction.failed) {
        return false; // the batch rolls back: nothing more is written into it
    } else {
        ++transaction.depth;
    }
    transaction.undo.push_back({ shared_from_this(), pk() });
    makeClean(); // a setter that runs from here on marks the record for the next save
    bool written = writeRow();
    if (!written)
        failBatch("cannot save " + memoryMapKey());
    if (outermost)
        return endBatch(true).has_value();
    --transaction.depth;
    return written;
}

bool SQLitePersistentObject::writeRow()
{
    auto& transaction = manager().saveTransaction();
    sqlite3* db = manager().database();
    std::string const& table = m_class.tableName;

    if (pk() < 0) {
        // The key query, its increment and the row's insert are one locked transaction, so two
        // saves never receive the same key, and a failure stores nothing under a negative key.
        // Never a key a row already has, also when the key table fell behind the rows (an older
        // build that failed to update it): the whole-row write would overwrite that row.
        auto* select = manager().classStatement(m_class, SQLiteInstanceManager::ClassStatement::NextKey, m_class.nextKeySQL);
        if (!select) {
            foundation::log("Error determining next PK value in table " + table);
            manager().setChecked(m_class, false); // the next check makes the key table again
            return false;
        }
        // The class and its table name live as long as the process.
        sqlite3_bind_text(select, 1, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
        std::int64_t seq = -1;
        int rc = sqlite3_step(select);
        if (rc == SQLITE_ROW)
            seq = sqlite3_column_int64(select, 0);
        sqlite3_reset(select);
        if (seq < 0 || seq >= INT_MAX) {
            foundation::log("Error determining next PK value in table " + table);
            manager().setChecked(m_class, false); // the next check restores the key row
            return false;
        }
        int newPk = static_cast<int>(seq + 1);
        static std::string const kUpdateKey = "UPDATE SQLITESEQUENCE set seq=? WHERE name=?";
        auto* update = manager().classStatement(m_class, SQLiteInstanceManager::ClassStatement::UpdateKey, kUpdateKey);
        if (!update) {
            foundation::log(std::string("Error Message: ") + sqlite3_errmsg(db));
            return false;
        }
        sqlite3_bind_int(update, 1, newPk);
        sqlite3_bind_text(update, 2, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
        if (stepOnce(update) != SQLITE_DONE) {
            foundation::log(std::string("Error Message: ") + sqlite3_errmsg(db));
            return false;
        }
        setPk(newPk);
    }

    // Referenced records first, so that their keys are known when this row names them. The row
    // names the records saved here, also when a setter on another thread changes a reference
    // meanwhile (it has marked the record for its next save).
    SavedReferences references;
    {
        std::lock_guard guard(m_fieldsLock);
        for (std::size_t i = 0; i < m_fields.size(); ++i) {
            if (auto const* held = std::get_if<Ptr>(&m_fields[i]); held && *held)
                references.add(i, *held);
        }
    }
    for (std::size_t n = 0; n < references.size(); ++n) {
        auto const& reference = references.at(n).record;
        if (!reference->isDeleted() && !reference->save())
            return false;
    }

    std::string error;
    auto* insert = manager().classStatement(m_class, SQLiteInstanceManager::ClassStatement::Insert, m_class.insertSQL, &error);
    if (!insert) {
        foundation::log("Error preparing save SQL: " + error);
        manager().setChecked(m_class, false); // a missing table or column: the next check adds it
        return false;
    }
    // Bound from the fields in place; every text goes into `boundTexts`, one buffer per field
    // kept from row to row, so the step needs neither a copy of the fields nor their lock.
    {
        std::lock_guard guard(m_fieldsLock);
        auto& texts = transaction.boundTexts;
        if (texts.size() < m_fields.size())
            texts.resize(m_fields.size());
        int bound = sqlite3_bind_int(insert, 1, pk());
        for (std::size_t i = 0; i < m_fields.size() && bound == SQLITE_OK; ++i) {
            int parameter = static_cast<int>(i) + 2;
            if (auto const* saved = references.find(i))
                bound = bindReference(insert, parameter, *saved, texts[i]);
            else
                bound = bindField(insert, parameter, m_fields[i], transaction.dates, texts[i]);
        }
        if (bound != SQLITE_OK) {
            // A value SQLite refuses (too long) would otherwise be stored as NULL.
            foundation::log(std::string("Error inserting or updating row: ") + sqlite3_errstr(bound));
            sqlite3_reset(insert);
            sqlite3_clear_bindings(insert);
            return false;
        }
    }
    if (stepOnce(insert) != SQLITE_DONE) {
        foundation::log("Error inserting or updating row");
        if (isMissingTable(sqlite3_errmsg(db)))
            manager().setChecked(m_class, false);
        return false;
    }
    auto self = shared_from_this();
    if (manager().registerIfAbsent(self))
        transaction.registered.push_back(std::move(self));
    return true;
}

Result<void> SQLitePersistentObject::beginBatch()
{
    auto& transaction = manager().saveTransaction();
    if (transaction.depth > 0) {
        ++transaction.depth;
        return {};
    }
    sqlite3* db = manager().database();
    if (!db)
        return Error::make("sqlite", SQLITE_CANTOPEN, "Error preparing save SQL: unable to open database file");
    transaction = {};
    std::string error;
    auto* begin = manager().cachedStatement("BEGIN IMMEDIATE", &error);
    if (!begin || stepOnce(begin) != SQLITE_DONE)
        return Error::make("sqlite", sqlite3_errcode(db), "Error Message: " + (begin ? std::string(sqlite3_errmsg(db)) : error));
    transaction.depth = 1;
    return {};
}

void SQLitePersistentObject::failBatch(std::string message)
{
    auto& transaction = manager().saveTransaction();
    if (!transaction.failed)
        transaction.error = std::move(message);
    transaction.failed = true;
}

Result<void> SQLitePersistentObject::endBatch(bool commit)
{
    auto& transaction = manager().saveTransaction();
    if (!commit)
        failBatch("the batch was left without a commit");
    if (--transaction.depth > 0) {
        if (transaction.failed)
            return Error::make("sqlite", SQLITE_ABORT, transaction.error);
        return {};
    }
    sqlite3* db = manager().database();
    if (!transaction.failed) {
        auto* end = manager().cachedStatement("COMMIT");
        if (!end || stepOnce(end) != SQLITE_DONE) {
            foundation::log(std::string("Error Message: ") + sqlite3_errmsg(db));
            failBatch(std::string("Error Message: ") + sqlite3_errmsg(db));
        }
    }
    if (transaction.failed) {
        // A failed statement may already have ended the transaction; ROLLBACK then just fails.
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        // Out of the map under the keys the batch gave them, before the keys go back.
        for (auto const& record : transaction.registered)
            manager().unregisterObject(*record);
        // Latest first, so that a record written twice ends with the key it had before the batch.
        for (auto undo = transaction.undo.rbegin(); undo != transaction.undo.rend(); ++undo) {
            undo->record->setPk(undo->oldPk);
            undo->record->markDirty();
        }
        for (auto const& record : transaction.deleted) {
            record->m_deleted.store(false);
            manager().registerIfAbsent(record);
        }
        // Tables, columns or key rows made inside the batch are gone again.
        manager().clearChecked();
    }
    Result<void> result;
    if (transaction.failed)
        result = Error::make("sqlite", SQLITE_ABORT, transaction.error);
    auto finished = std::move(transaction); // records are released after the state is clear
    transaction = {};
    return result;
}

// MARK: - Batches

Transaction::Transaction()
    : m_lock(manager().lock())
{
    if (auto begun = SQLitePersistentObject::beginBatch(); !begun.has_value()) {
        // Nothing is open: the scope counts as a failed batch of its own.
        auto& transaction = manager().saveTransaction();
        transaction = {};
        transaction.depth = 1;
        SQLitePersistentObject::failBatch(begun.error().message);
    }
}

Transaction::~Transaction()
{
    if (!m_ended)
        (void)SQLitePersistentObject::endBatch(false);
}

Result<void> Transaction::commit()
{
    if (m_ended)
        return Error::make("sqlite", SQLITE_MISUSE, "the batch has ended already");
    m_ended = true;
    return SQLitePersistentObject::endBatch(true);
}

bool Transaction::hasFailed() const { return manager().saveTransaction().failed; }

// MARK: - Schema

std::vector<std::string> SQLitePersistentObject::tableColumns(RecordClass const& recordClass)
{
    std::lock_guard guard(manager().lock());
    std::vector<std::string> columns;
    Statement statement;
    if (statement.prepare(manager().database(), "pragma table_info(" + recordClass.tableName + ");") != SQLITE_OK)
        return columns;
    while (sqlite3_step(statement.get()) == SQLITE_ROW)
        columns.push_back(columnText(statement.get(), 1));
    return columns;
}

namespace {

// Whether the table has every column of the class and its key row; false when anything cannot be read.
bool tableIsComplete(sqlite3* db, RecordClass const& recordClass)
{
    Statement columns;
    if (columns.prepare(db, "pragma table_info(" + recordClass.tableName + ");") != SQLITE_OK)
        return false;
    std::vector<std::string> present;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(columns.get())) == SQLITE_ROW)
        present.push_back(columnText(columns.get(), 1));
    if (step != SQLITE_DONE || present.empty())
        return false;
    for (auto const& column : recordClass.columns)
        if (std::find(present.begin(), present.end(), column) == present.end())
            return false;
    Statement keyRow;
    return keyRow.prepare(db, "SELECT 1 FROM SQLITESEQUENCE WHERE name=?") == SQLITE_OK
        && keyRow.bindAll({ foundation::Value(recordClass.tableName) }) == SQLITE_OK && sqlite3_step(keyRow.get()) == SQLITE_ROW;
}

} // namespace

bool SQLitePersistentObject::tableCheck(RecordClass const& recordClass)
{
    std::lock_guard guard(manager().lock());
    if (manager().isCheckedUnderLock(recordClass))
        return true;
    sqlite3* db = manager().database();
    if (!db)
        return false;
    std::string const& table = recordClass.tableName;
    // A table already complete is only read: the statements below would open a write
    // transaction, and its sync, at every launch.
    if (tableIsComplete(db, recordClass)) {
        manager().setChecked(recordClass, true);
        return true;
    }
    std::string create = "CREATE TABLE IF NOT EXISTS " + table + " (pk INTEGER PRIMARY KEY";
    for (std::size_t i = 0; i < recordClass.properties.size(); ++i)
        create += ", " + recordClass.columns[i] + " " + std::string(RecordClass::columnType(recordClass.properties[i].kind));
    create += ")";
    execLogged(db, create);
    execLogged(db, "CREATE TABLE IF NOT EXISTS SQLITESEQUENCE (name TEXT PRIMARY KEY, seq INTEGER)");
    // A new table starts at 0. A key row lost from an older table restarts above its rows, never
    // at 0, where new records would overwrite the stored ones.
    execLogged(db,
        "INSERT OR IGNORE INTO SQLITESEQUENCE (name,seq) VALUES ('" + table + "', (SELECT COALESCE(MAX(pk), 0) FROM " + table
            + "))");

    auto present = tableColumns(recordClass);
    if (present.empty())
        return false; // the table is missing: check again next time
    // Done only when the table has every column and its key row: a step that failed (a busy or
    // full database) is tried again at the next use instead of failing every save of the process.
    bool complete = true;
    for (std::size_t i = 0; i < recordClass.columns.size(); ++i) {
        auto const& column = recordClass.columns[i];
        if (std::find(present.begin(), present.end(), column) == present.end())
            complete = manager().executeUpdateSQL("alter table " + table + " add column " + column + " "
                           + std::string(RecordClass::columnType(recordClass.properties[i].kind)))
                && complete;
    }
    Statement keyRow;
    complete = complete && keyRow.prepare(db, "SELECT 1 FROM SQLITESEQUENCE WHERE name=?") == SQLITE_OK
        && keyRow.bindAll({ foundation::Value(table) }) == SQLITE_OK && sqlite3_step(keyRow.get()) == SQLITE_ROW;
    manager().setChecked(recordClass, complete);
    return true;
}

// MARK: - Reading

Result<std::vector<SQLitePersistentObject::Ptr>> SQLitePersistentObject::queryByCriteria(RecordClass const& recordClass,
    std::string_view criteria, Bindings const& bindings)
{
    std::lock_guard guard(manager().lock());
    std::vector<Ptr> results;
    tableCheck(recordClass);
    Statement statement;
    std::string sql = "SELECT pk,* FROM " + recordClass.tableName + " " + std::string(criteria);
    if (int rc = statement.prepare(manager().database(), sql); rc != SQLITE_OK) {
        if (isMissingTable(statement.errorMessage()))
            manager().setChecked(recordClass, false);
        return Error::make("sqlite", rc, "cannot read " + recordClass.tableName + ": " + statement.errorMessage());
    }
    if (int rc = statement.bindAll(bindings); rc != SQLITE_OK)
        return Error::make("sqlite", rc, "cannot read " + recordClass.tableName + ": " + sqlite3_errstr(rc));
    sqlite3_stmt* row = statement.get();

    // Records this read put in the map; a read that fails takes them out again, so that no
    // half-filled record (a folder reference left empty) lives on as the row's instance.
    std::vector<int> fresh;
    auto fail = [&](int rc, std::string const& message) -> Result<std::vector<Ptr>> {
        auto& inMemory = manager().objectsOfClass(recordClass);
        for (int pk : fresh)
            inMemory.erase(pk);
        return Error::make("sqlite", rc, "cannot read " + recordClass.tableName + ": " + message);
    };

    // Column i of the row fills property slots[i]; -1 skips it: the key again, or a column no
    // property names (one a later build added). The columns after it are still read.
    // The columns to read, with their slots and kinds, are resolved once for the statement.
    struct Column {
        int index = 0;
        std::size_t slot = 0;
        PropertyKind kind = PropertyKind::Integer;
    };
    int columnCount = sqlite3_column_count(row);
    std::vector<Column> columns;
    columns.reserve(static_cast<std::size_t>(columnCount));
    for (int i = 1; i < columnCount; ++i) {
        std::string_view name = sqlite3_column_name(row, i);
        if (name == "pk")
            continue;
        int slot = recordClass.indexOfProperty(stringAsPropertyString(name));
        if (slot >= 0)
            columns.push_back({ i, static_cast<std::size_t>(slot), recordClass.properties[static_cast<std::size_t>(slot)].kind });
    }
    // A column's text, or null for NULL. A null text of a value that is not NULL (no memory for
    // its conversion) reads as empty text, as it always has.
    auto textOf = [&](int i) -> std::optional<std::string_view> {
        auto const* text = reinterpret_cast<char const*>(sqlite3_column_text(row, i));
        if (!text)
            return sqlite3_column_type(row, i) == SQLITE_NULL ? std::nullopt
                                                              : std::optional<std::string_view>(std::string_view());
        return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(row, i)));
    };

    // Rows of one folder name the same record: the last reference text of a column and its
    // record are kept for the next row.
    struct LastReference {
        std::string text;
        Field target;
    };
    std::vector<LastReference> lastReferences(static_cast<std::size_t>(columnCount));
    DateTextReader dates;

    int rc;
    // One lookup per row: the row's entry is found or made in one step. A nested read may add
    // entries (and rehash), which leaves references to entries valid, not iterators.
    auto& inMemory = manager().objectsOfClass(recordClass);
    while ((rc = sqlite3_step(row)) == SQLITE_ROW) {
        if (results.size() == kManyRows)
            reserveForTable(recordClass, inMemory, results, fresh);
        int pk = sqlite3_column_int(row, 0);
        auto& entry = inMemory.try_emplace(pk).first->second;
        if (entry) {
            results.push_back(entry);
            continue;
        }
        auto record = recordClass.make();
        record->setPk(pk);
        // In the map before it is filled, so that a reference back to it resolves to it.
        entry = record;
        fresh.push_back(pk);
        // No other thread reaches the new record before the layer's lock, held here, is released.
        auto& fields = record->m_fields;
        for (auto const& column : columns) {
            int const i = column.index;
            Field& field = fields[column.slot];
            switch (column.kind) {
            case PropertyKind::Integer:
                field = static_cast<std::int64_t>(sqlite3_column_int64(row, i));
                break;
            case PropertyKind::Float:
                field = static_cast<double>(static_cast<float>(sqlite3_column_double(row, i)));
                break;
            case PropertyKind::Double:
                field = sqlite3_column_double(row, i);
                break;
            case PropertyKind::Text:
                if (auto text = textOf(i))
                    field.emplace<std::string>(*text);
                break;
            case PropertyKind::Date:
                if (auto text = textOf(i)) {
                    if (auto date = dates.read(*text))
                        field = *date;
                }
                break;
            case PropertyKind::Reference: {
                auto present = textOf(i);
                if (!present)
                    break;
                auto& last = lastReferences[static_cast<std::size_t>(i)];
                std::string_view text = *present;
                if (!last.text.empty() && text == last.text) {
                    field = last.target;
                    break;
                }
                last.text = text;
                last.target = {};
                auto dash = text.find('-');
                if (dash == std::string::npos)
                    break;
                auto const* referenced = RecordClass::named(text.substr(0, dash));
                int key = 0;
                auto [end, ec] = std::from_chars(text.data() + dash + 1, text.data() + text.size(), key);
                if (!referenced || referenced != &recordClass.properties[column.slot].referencedClass() || ec != std::errc()
                    || end != text.data() + text.size())
                    break;
                auto target = manager().objectInMemory(*referenced, key);
                if (!target) {
                    auto found = queryByPK(*referenced, key);
                    if (!found.has_value())
                        return fail(found.error().code, found.error().message);
                    target = std::move(found.value());
                }
                if (target)
                    last.target = field = std::move(target);
                break;
            }
            }
        }
        record->makeClean();
        results.push_back(std::move(record));
    }
    if (rc != SQLITE_DONE)
        return fail(rc, sqlite3_errmsg(manager().database()));
    return results;
}

Result<SQLitePersistentObject::Ptr> SQLitePersistentObject::queryFirstByCriteria(RecordClass const& recordClass,
    std::string_view criteria, Bindings const& bindings)
{
    auto found = TRY(queryByCriteria(recordClass, criteria, bindings));
    return found.empty() ? nullptr : found.front();
}

Result<SQLitePersistentObject::Ptr> SQLitePersistentObject::queryByPK(RecordClass const& recordClass, int pk)
{
    return queryFirstByCriteria(recordClass, "WHERE pk = " + std::to_string(pk));
}

Result<int> SQLitePersistentObject::queryCount(RecordClass const& recordClass, std::string_view criteria,
    Bindings const& bindings)
{
    std::lock_guard guard(manager().lock());
    tableCheck(recordClass);
    Statement statement;
    sqlite3* db = manager().database();
    std::string sql = "SELECT COUNT(*) FROM " + recordClass.tableName + " " + std::string(criteria);
    int rc = statement.prepare(db, sql);
    if (rc != SQLITE_OK) {
        if (isMissingTable(statement.errorMessage()))
            manager().setChecked(recordClass, false);
        return Error::make("sqlite", rc, "cannot count the rows of " + recordClass.tableName + ": " + statement.errorMessage());
    }
    if (rc = statement.bindAll(bindings); rc != SQLITE_OK)
        return Error::make("sqlite", rc, "cannot count the rows of " + recordClass.tableName + ": " + sqlite3_errstr(rc));
    rc = sqlite3_step(statement.get());
    if (rc == SQLITE_ROW)
        return sqlite3_column_int(statement.get(), 0);
    if (rc == SQLITE_DONE)
        return 0;
    return Error::make("sqlite", rc, "cannot count the rows of " + recordClass.tableName + ": " + sqlite3_errmsg(db));
}

Result<std::vector<std::string>> SQLitePersistentObject::queryDistinct(RecordClass const& recordClass,
    std::string_view expression)
{
    std::lock_guard guard(manager().lock());
    tableCheck(recordClass);
    Statement statement;
    sqlite3* db = manager().database();
    if (int rc = statement.prepare(db, "SELECT " + std::string(expression) + " FROM " + recordClass.tableName); rc != SQLITE_OK)
        return Error::make("sqlite", rc, "cannot read " + recordClass.tableName + ": " + statement.errorMessage());
    std::vector<std::string> values;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW)
        values.push_back(
            sqlite3_column_type(statement.get(), 0) == SQLITE_NULL ? std::string("0") : columnText(statement.get(), 0));
    if (rc != SQLITE_DONE)
        return Error::make("sqlite", rc, "cannot read " + recordClass.tableName + ": " + sqlite3_errmsg(db));
    return values;
}

std::vector<SQLitePersistentObject::Ptr> SQLitePersistentObject::findByCriteria(RecordClass const& recordClass,
    std::string_view criteria, Bindings const& bindings)
{
    auto found = queryByCriteria(recordClass, criteria, bindings);
    return found.has_value() ? std::move(found.value()) : std::vector<Ptr>();
}

SQLitePersistentObject::Ptr SQLitePersistentObject::findFirstByCriteria(RecordClass const& recordClass, std::string_view criteria,
    Bindings const& bindings)
{
    return queryFirstByCriteria(recordClass, criteria, bindings).value_or(nullptr);
}

SQLitePersistentObject::Ptr SQLitePersistentObject::findByPK(RecordClass const& recordClass, int pk)
{
    return queryByPK(recordClass, pk).value_or(nullptr);
}

int SQLitePersistentObject::countByCriteria(RecordClass const& recordClass, std::string_view criteria, Bindings const& bindings)
{
    auto counted = queryCount(recordClass, criteria, bindings);
    if (!counted.has_value()) {
        foundation::log("Error determining count of rows in table " + recordClass.tableName);
        return 0;
    }
    return counted.value();
}

std::vector<std::string> SQLitePersistentObject::selectDistinct(RecordClass const& recordClass, std::string_view expression)
{
    auto found = queryDistinct(recordClass, expression);
    return found.has_value() ? std::move(found.value()) : std::vector<std::string>();
}

bool SQLitePersistentObject::execQuery(std::string_view sql)
{
    std::lock_guard guard(manager().lock());
    sqlite3* db = manager().database();
    if (!db) {
        foundation::log("execQuery Error: unable to open database file");
        return false;
    }
    std::string text(sql);
    char* error = nullptr;
    if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        foundation::log(std::string("execQuery Error: ") + (error ? error : sqlite3_errmsg(db)));
        sqlite3_free(error);
        return false;
    }
    return true;
}

bool SQLitePersistentObject::execQuery(std::string_view sql, Bindings const& bindings)
{
    std::lock_guard guard(manager().lock());
    sqlite3* db = manager().database();
    Statement statement;
    int rc = statement.prepare(db, sql);
    if (rc == SQLITE_OK)
        rc = statement.bindAll(bindings);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) { }
        if (rc == SQLITE_DONE)
            return true;
    }
    foundation::log("execQuery Error: " + (statement.isPrepared() ? std::string(sqlite3_errmsg(db)) : statement.errorMessage()));
    return false;
}

// MARK: - Deleting

void SQLitePersistentObject::deleteObject(RecordClass const& recordClass, int pk, bool /*cascade*/, bool checkNegativePk)
{
    std::lock_guard guard(manager().lock());
    if (pk < 0 && checkNegativePk)
        return;
    auto& transaction = manager().saveTransaction();
    if (transaction.depth > 0 && transaction.failed)
        return; // the batch rolls back: nothing more is done in it
    tableCheck(recordClass);
    auto found = queryByPK(recordClass, pk);
    if (!found.has_value()) {
        foundation::log("Error deleting row in table: " + found.error().message);
        if (transaction.depth > 0)
            failBatch(found.error().message);
        return;
    }
    auto record = std::move(found.value());
    if (!record)
        return;
    manager().unregisterObject(*record);
    record->m_deleted.store(true);
    sqlite3* db = manager().database();
    Statement statement;
    int rc = statement.prepare(db, "DELETE FROM " + recordClass.tableName + " WHERE pk = ?");
    if (rc == SQLITE_OK) {
        sqlite3_bind_int(statement.get(), 1, pk);
        rc = sqlite3_step(statement.get());
    }
    if (rc != SQLITE_DONE) {
        auto message = "Error deleting row in table: "
            + (statement.isPrepared() ? std::string(sqlite3_errmsg(db)) : statement.errorMessage());
        foundation::log(message);
        // Nothing was deleted: the record stays the live instance of its row.
        record->m_deleted.store(false);
        manager().registerIfAbsent(record);
        if (transaction.depth > 0)
            failBatch(message);
        return;
    }
    if (transaction.depth > 0)
        transaction.deleted.push_back(std::move(record));
}

void SQLitePersistentObject::deleteByCriteria(RecordClass const& recordClass, std::string_view criteria, bool cascade,
    Bindings const& bindings)
{
    if (criteria.empty())
        return;
    std::lock_guard guard(manager().lock());
    auto found = queryByCriteria(recordClass, criteria, bindings);
    if (!found.has_value()) {
        if (manager().saveTransaction().depth > 0)
            failBatch(found.error().message);
        return;
    }
    for (auto const& record : found.value())
        deleteObject(recordClass, record->pk(), cascade);
}

} // namespace core::persistence
