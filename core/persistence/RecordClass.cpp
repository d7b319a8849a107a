// The naming rule and the registry of record classes.
#include "core/persistence/RecordClass.h"

#include <cctype>
#include <map>
#include <mutex>

#include "platform/foundation/Result.h"

namespace core::persistence {

namespace {

// Made on first use: a record class may be described during another file's static initialisation.
struct Registry {
    std::mutex lock; // guards classes and made
    std::map<std::string, RecordClass const*, std::less<>> classes;
    std::size_t made = 0;
};

Registry& registry()
{
    static Registry* s_registry = new Registry;
    return *s_registry;
}

} // namespace

std::string stringAsSQLColumnName(std::string_view name)
{
    std::string out;
    out.reserve(name.size() + 4);
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (i > 0 && std::toupper(c) == c)
            out += '_';
        out += static_cast<char>(std::tolower(c));
    }
    return out;
}

std::string stringAsPropertyString(std::string_view column)
{
    std::string out;
    out.reserve(column.size());
    bool upperNext = false;
    for (char ch : column) {
        if (ch == '_') {
            upperNext = true;
            continue;
        }
        auto c = static_cast<unsigned char>(ch);
        out += upperNext ? static_cast<char>(std::toupper(c)) : ch;
        upperNext = false;
    }
    return out;
}

RecordClass::RecordClass(std::string name, std::vector<PropertyInfo> props, Factory factory)
    : className(std::move(name))
    , tableName(stringAsSQLColumnName(className))
    , properties(std::move(props))
    , make(std::move(factory))
{
    columns.reserve(properties.size());
    for (auto const& property : properties) {
        columns.push_back(stringAsSQLColumnName(property.name));
        VERIFY(columns.back() != "pk"); // the key column belongs to the layer
        VERIFY(property.kind != PropertyKind::Reference || property.referencedClass);
    }
    // An upsert rather than INSERT OR REPLACE: a column that a later build added, and that this
    // build does not know, keeps its value when this build writes the row.
    insertSQL = "INSERT INTO " + tableName + " (pk";
    std::string values = "?";
    std::string updates;
    for (auto const& column : columns) {
        insertSQL += ", " + column;
        values += ", ?";
        updates += (updates.empty() ? "" : ", ") + column + "=excluded." + column;
    }
    insertSQL += ") VALUES (" + values + ")";
    insertSQL += updates.empty() ? " ON CONFLICT(pk) DO NOTHING" : " ON CONFLICT(pk) DO UPDATE SET " + updates;
    // Never a key a row already has, also when the key table fell behind the rows (an older
    // build that failed to update it): the whole-row write would overwrite that row.
    nextKeySQL = "SELECT MAX(COALESCE(seq, 0), (SELECT COALESCE(MAX(pk), 0) FROM " + tableName
        + ")) FROM SQLITESEQUENCE WHERE NAME=?";
    std::lock_guard lock(registry().lock);
    serial = registry().made++;
    registry().classes[className] = this;
}

int RecordClass::indexOfProperty(std::string_view name) const
{
    for (std::size_t i = 0; i < properties.size(); ++i) {
        if (properties[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

std::string_view RecordClass::columnType(PropertyKind kind)
{
    switch (kind) {
    case PropertyKind::Integer:
        return "INTEGER";
    case PropertyKind::Float:
    case PropertyKind::Double:
    case PropertyKind::Date:
        return "REAL";
    case PropertyKind::Text:
    case PropertyKind::Reference:
        return "TEXT";
    }
    return "TEXT";
}

RecordClass const* RecordClass::named(std::string_view className)
{
    std::lock_guard lock(registry().lock);
    auto it = registry().classes.find(className);
    return it == registry().classes.end() ? nullptr : it->second;
}

} // namespace core::persistence
