// The record base of the object-persistence layer: change tracking, storing with save(), and
// the class operations that read, count and delete the records of one table.
//
//   new (pk -1, dirty) --save()--> stored (pk >= 1, clean, in the identity map)
//        stored --setter--> dirty --save()--> stored
//        stored --deleteObject()--> deleted (out of the map; save() has no effect any more)
//   A record read from the database starts stored and clean.
//
// Failures never stop the program and are never shown: they are logged with the layer's fixed
// texts and the operation ends without effect. A save that fails leaves the record dirty, with
// its old key, so the next save tries again; a save is one transaction (or joins the open
// Transaction batch), so the database holds the old row or the new one, never half of a save.
// Reads: the query forms return an error for a failed read; the plain forms answer it as
// nothing, so only the query forms may be trusted before anything is deleted or repaired.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/persistence/RecordClass.h"
#include "core/persistence/Statement.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace core::persistence {

// The value of one persisted property: absent (NULL), an integer, a floating number, text, a
// date or a reference to another record.
using Field
    = std::variant<std::monostate, std::int64_t, double, std::string, foundation::Date, std::shared_ptr<SQLitePersistentObject>>;

class SQLitePersistentObject : public std::enable_shared_from_this<SQLitePersistentObject> {
public:
    virtual ~SQLitePersistentObject() = default;
    SQLitePersistentObject(SQLitePersistentObject const&) = delete;
    SQLitePersistentObject& operator=(SQLitePersistentObject const&) = delete;

    RecordClass const& objectClass() const { return m_class; }

    // The primary key: -1 for a record never stored. setPk() is for the reader.
    int pk() const { return m_pk.load(); }
    void setPk(int pk) { m_pk.store(pk); }

    bool isDirty() const { return m_dirty.load(); }
    void markDirty() { m_dirty.store(true); }
    void makeClean() { m_dirty.store(false); }
    // Deleted through deleteObject(): no longer in the map, and never written back.
    bool isDeleted() const { return m_deleted.load(); }

    // Writes the whole row when the record, or a record it refers to, is dirty; a new record
    // first gets the next key from "SQLITESEQUENCE". Referenced records are saved first, in the
    // same transaction. Any thread; runs under the layer's lock. True when the record is stored
    // and clean afterwards (inside a Transaction: written into the batch, which may still roll
    // back); false on a failure (logged; the record stays dirty with its old key), inside a batch
    // that has failed, and for a deleted record.
    bool save();

    // "DBImage-17": the identity map's key text and the stored form of a reference.
    std::string memoryMapKey() const;
    static std::string memoryMapKeyForObject(RecordClass const&, int pk);

    // Generic keyed access by property name; setValue marks the record dirty. An unknown name
    // is ignored (and reads as absent).
    void setValue(std::string_view key, Field value);
    Field value(std::string_view key) const;

    // Class operations on the table of `recordClass`; the typed forms are in PersistentRecord.
    // Each runs the schema check first. Any thread; each holds the layer's lock throughout.
    // Criteria: the SQL after the table name ("WHERE img_status=2 ORDER BY pk"), with "?" for
    // every value that comes from outside, bound from `bindings` in order.
    //
    // The query forms tell a failed read (a locked or damaged database, bad criteria) from an
    // empty one: an error is never 0 rows. Whatever deletes, repairs or overwrites on the
    // strength of a read uses them. A failed read leaves no half-filled record in the map.
    using Ptr = std::shared_ptr<SQLitePersistentObject>;
    static foundation::Result<std::vector<Ptr>> queryByCriteria(RecordClass const&, std::string_view criteria,
        Bindings const& = {});
    // The first record, or null when no row matches.
    static foundation::Result<Ptr> queryFirstByCriteria(RecordClass const&, std::string_view criteria, Bindings const& = {});
    static foundation::Result<Ptr> queryByPK(RecordClass const&, int pk);
    static foundation::Result<int> queryCount(RecordClass const&, std::string_view criteria, Bindings const& = {});
    // The first column of "SELECT <expression> FROM <table>" as text per row, "0" for NULL.
    static foundation::Result<std::vector<std::string>> queryDistinct(RecordClass const&, std::string_view expression);

    // The plain forms answer a failure as "nothing": an empty list, null, or 0 (the count logs
    // "Error determining count of rows in table <table>").
    static std::vector<Ptr> findByCriteria(RecordClass const&, std::string_view criteria, Bindings const& = {});
    static Ptr findFirstByCriteria(RecordClass const&, std::string_view criteria, Bindings const& = {});
    static Ptr findByPK(RecordClass const&, int pk);
    static int countByCriteria(RecordClass const&, std::string_view criteria, Bindings const& = {});
    static std::vector<std::string> selectDistinct(RecordClass const&, std::string_view expression);
    // Runs SQL unchanged on the shared connection, behind the identity map's back. True on success.
    static bool execQuery(std::string_view sql);
    static bool execQuery(std::string_view sql, Bindings const&);
    // Deletes the row of `pk` and takes its record out of the map. A negative key is refused
    // while the check is on. The cascade flag concerns collections, which are not stored.
    // Inside a Transaction the delete is part of the batch: undone (the record live again) when
    // the batch rolls back, and a failure fails the batch.
    static void deleteObject(RecordClass const&, int pk, bool cascade, bool checkNegativePk = true);
    // Deletes every record of the criteria; an empty criteria deletes nothing.
    static void deleteByCriteria(RecordClass const&, std::string_view criteria, bool cascade, Bindings const& = {});
    // The schema check: creates the table, its "SQLITESEQUENCE" row and missing columns, once
    // per class and process (again after a save found the table missing). True when the table exists.
    static bool tableCheck(RecordClass const&);
    // The columns the table has now ("pragma table_info").
    static std::vector<std::string> tableColumns(RecordClass const&);

protected:
    explicit SQLitePersistentObject(RecordClass const&);

    // Typed field access for the record classes' getters and setters; setters mark dirty.
    std::int64_t integerField(std::size_t index) const;
    double realField(std::size_t index) const;
    std::optional<std::string> textField(std::size_t index) const;
    std::optional<foundation::Date> dateField(std::size_t index) const;
    std::shared_ptr<SQLitePersistentObject> referenceField(std::size_t index) const;
    void setField(std::size_t index, Field value);
    // Numbers are set in place.
    void setField(std::size_t index, std::int64_t value);
    void setField(std::size_t index, double value);

private:
    friend class Transaction;

    bool saveLocked();
    bool writeRow();
    // Opens the outermost batch (BEGIN IMMEDIATE) or joins the open one.
    static foundation::Result<void> beginBatch();
    // Leaves one level; the outermost commits, or rolls back everything when the batch failed
    // or `commit` is false. The error says what failed.
    static foundation::Result<void> endBatch(bool commit);
    static void failBatch(std::string message);

    RecordClass const& m_class;
    mutable std::mutex m_fieldsLock; // guards m_fields; taken after the layer's lock, never before
    std::vector<Field> m_fields;     // one per property of m_class, in its order
    std::atomic<int> m_pk { -1 };
    std::atomic<bool> m_dirty { true };
    std::atomic<bool> m_deleted { false };
    bool m_alreadySaving = false; // guarded by the layer's lock; ends reference cycles
};

// The typed class operations of one record class `Derived`, which provides
// `static RecordClass const& classInfo()`.
template <typename Derived>
class PersistentRecord : public SQLitePersistentObject {
public:
    using Ptr = std::shared_ptr<Derived>;

    static foundation::Result<std::vector<Ptr>> queryByCriteria(std::string_view criteria, Bindings const& bindings = {})
    {
        auto found = TRY(SQLitePersistentObject::queryByCriteria(Derived::classInfo(), criteria, bindings));
        return cast(std::move(found));
    }
    static foundation::Result<Ptr> queryFirstByCriteria(std::string_view criteria, Bindings const& bindings = {})
    {
        return std::static_pointer_cast<Derived>(
            TRY(SQLitePersistentObject::queryFirstByCriteria(Derived::classInfo(), criteria, bindings)));
    }
    static foundation::Result<Ptr> queryByPK(int pk)
    {
        return std::static_pointer_cast<Derived>(TRY(SQLitePersistentObject::queryByPK(Derived::classInfo(), pk)));
    }
    static foundation::Result<std::vector<Ptr>> queryAll() { return queryByCriteria(""); }
    static foundation::Result<int> queryCount(std::string_view criteria, Bindings const& bindings = {})
    {
        return SQLitePersistentObject::queryCount(Derived::classInfo(), criteria, bindings);
    }
    static foundation::Result<std::vector<std::string>> queryDistinct(std::string_view expression)
    {
        return SQLitePersistentObject::queryDistinct(Derived::classInfo(), expression);
    }

    static std::vector<Ptr> findByCriteria(std::string_view criteria, Bindings const& bindings = {})
    {
        return cast(SQLitePersistentObject::findByCriteria(Derived::classInfo(), criteria, bindings));
    }
    static Ptr findFirstByCriteria(std::string_view criteria, Bindings const& bindings = {})
    {
        return std::static_pointer_cast<Derived>(
            SQLitePersistentObject::findFirstByCriteria(Derived::classInfo(), criteria, bindings));
    }
    static Ptr findByPK(int pk)
    {
        return std::static_pointer_cast<Derived>(SQLitePersistentObject::findByPK(Derived::classInfo(), pk));
    }
    static std::vector<Ptr> allObjects() { return findByCriteria(""); }
    static int countByCriteria(std::string_view criteria, Bindings const& bindings = {})
    {
        return SQLitePersistentObject::countByCriteria(Derived::classInfo(), criteria, bindings);
    }
    static int count() { return countByCriteria(""); }
    static std::vector<std::string> selectDistinct(std::string_view expression)
    {
        return SQLitePersistentObject::selectDistinct(Derived::classInfo(), expression);
    }
    static void deleteObject(int pk, bool cascade, bool checkNegativePk = true)
    {
        SQLitePersistentObject::deleteObject(Derived::classInfo(), pk, cascade, checkNegativePk);
    }
    static void deleteByCriteria(std::string_view criteria, bool cascade, Bindings const& bindings = {})
    {
        SQLitePersistentObject::deleteByCriteria(Derived::classInfo(), criteria, cascade, bindings);
    }
    static std::string const& tableName() { return Derived::classInfo().tableName; }
    static bool tableCheck() { return SQLitePersistentObject::tableCheck(Derived::classInfo()); }
    static std::vector<std::string> tableColumns() { return SQLitePersistentObject::tableColumns(Derived::classInfo()); }

protected:
    PersistentRecord()
        : SQLitePersistentObject(Derived::classInfo())
    {
    }

private:
    static std::vector<Ptr> cast(std::vector<SQLitePersistentObject::Ptr> found)
    {
        std::vector<Ptr> out;
        out.reserve(found.size());
        for (auto& record : found)
            out.push_back(std::static_pointer_cast<Derived>(std::move(record)));
        return out;
    }
};

// A batch of saves and deletes that is one SQLite transaction, so that many records cost one
// commit (and one sync to disk) instead of one each, and land together or not at all.
//
//   Transaction batch;          // BEGIN IMMEDIATE, or joins the batch already open (nesting)
//   ... record->save(); ...     // joins the batch: written, visible to reads, not yet durable
//   TRY(batch.commit());        // the outermost commit ends the batch
//
// Any failure inside (a save, a delete, the COMMIT itself), or a scope left without commit(),
// rolls the whole batch back, also what the outer scopes wrote: the database is as before it,
// every record the batch wrote is dirty again with its old key (as a failed single save leaves
// it), records it deleted are live again, and new records it stored are out of the map. After
// a failure the rest of the batch writes nothing: its saves return false and stay dirty.
//
// Threads: the scope holds the layer's lock from construction to its end, so other threads'
// saves wait for the batch instead of joining it. Made and ended on one thread; scopes nest
// strictly.
class Transaction {
public:
    Transaction();
    ~Transaction();
    Transaction(Transaction const&) = delete;
    Transaction& operator=(Transaction const&) = delete;

    // Ends this scope. The outermost commit writes the batch; an inner one only leaves it. An
    // error when the batch has failed (it is then rolled back whole, at once for the outermost
    // scope, else when the outermost scope ends).
    foundation::Result<void> commit();
    // True once anything in the batch failed.
    bool hasFailed() const;

private:
    std::unique_lock<std::recursive_mutex> m_lock;
    bool m_ended = false;
};

} // namespace core::persistence
