// How a record class maps to SQLite: its table, one column per persisted property, and the
// naming rule that turns class and property names into table and column names. The names are
// part of the stored format: a database written by one build is read by the next.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace core::persistence {

class SQLitePersistentObject;
struct RecordClass;

// Declared kinds of the persisted properties, with their column types:
// Integer INTEGER, Float and Double REAL, Text TEXT, Date REAL (holding the date as text),
// Reference TEXT (the referenced record's key text, "DBFolder-3").
enum class PropertyKind { Integer, Float, Double, Text, Date, Reference };

struct PropertyInfo {
    std::string name; // the property name, "imgStatus"
    PropertyKind kind = PropertyKind::Integer;
    RecordClass const& (*referencedClass)() = nullptr; // Reference only
};

// Every character lower-cased; every character after the first that equals its own upper-case
// form (capitals, digits, underscores, characters without case) gets "_" before it.
// "DBImage" -> "d_b_image", "imgWB" -> "img_w_b", "Image2" -> "image_2".
std::string stringAsSQLColumnName(std::string_view name);
// The way back: every "_" is dropped and the character after it upper-cased. "img_w_b" -> "imgWB".
std::string stringAsPropertyString(std::string_view column);

// One record class: its run-time name, table, persisted properties (in the one enumeration
// order used by every statement) and a factory for fresh instances (key -1, dirty).
// Constructed once per class and kept for the life of the process; registered by name so that
// a stored reference "DBFolder-3" finds its class.
struct RecordClass {
    using Factory = std::function<std::shared_ptr<SQLitePersistentObject>()>;

    RecordClass(std::string className, std::vector<PropertyInfo> properties, Factory make);
    RecordClass(RecordClass const&) = delete;
    RecordClass& operator=(RecordClass const&) = delete;

    std::string className;
    std::string tableName;
    std::vector<PropertyInfo> properties;
    std::vector<std::string> columns; // columns[i] is the column of properties[i]
    std::string insertSQL;            // the whole-row write, one "?" per column after the key's
    std::string nextKeySQL;           // the last key given out, bound to the table name
    Factory make;
    std::size_t serial = 0; // 0, 1, 2, ... in the order the classes were made: per-class tables index by it

    // The property's index, or -1 when the class has no persisted property of that name.
    int indexOfProperty(std::string_view name) const;
    static std::string_view columnType(PropertyKind);

    // The registered class of that run-time name, or null.
    static RecordClass const* named(std::string_view className);
};

} // namespace core::persistence
