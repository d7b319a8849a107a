// Value: the one dynamic type for the dictionaries the app passes around (settings, shot-queue
// items, metadata, property lists, JSON replies). Kinds stay distinct; reads are lenient the way
// the platform's numbers are (a bool from any non-zero number, an int by truncation toward zero).
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace foundation {

// A point in time: seconds since 1970-01-01 00:00:00 UTC.
struct Date {
    double secondsSince1970 = 0;
    bool operator==(Date const&) const = default;
    auto operator<=>(Date const&) const = default;
};

class Value {
public:
    enum class Kind { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary };
    using Array = std::vector<Value>;
    using Dictionary = std::map<std::string, Value, std::less<>>;
    using Data = std::vector<std::uint8_t>;

    Value() = default;
    Value(std::nullptr_t) { }
    Value(bool b)
        : m_value(b)
    {
    }
    template <std::integral T>
    requires(!std::same_as<T, bool>) Value(T i)
        : m_value(static_cast<std::int64_t>(i))
    {
    }
    template <std::floating_point T>
    Value(T d)
        : m_value(static_cast<double>(d))
    {
    }
    Value(char const* s)
        : m_value(std::string(s))
    {
    }
    Value(std::string s)
        : m_value(std::move(s))
    {
    }
    Value(std::string_view s)
        : m_value(std::string(s))
    {
    }
    Value(Data d)
        : m_value(std::move(d))
    {
    }
    Value(foundation::Date d)
        : m_value(d)
    {
    }
    Value(Array a)
        : m_value(std::move(a))
    {
    }
    Value(Dictionary d)
        : m_value(std::move(d))
    {
    }

    static Value array() { return Value(Array {}); }
    static Value dictionary() { return Value(Dictionary {}); }

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isInteger() const { return kind() == Kind::Integer; }
    bool isReal() const { return kind() == Kind::Real; }
    bool isNumber() const { return isBool() || isInteger() || isReal(); }
    bool isString() const { return kind() == Kind::String; }
    bool isData() const { return kind() == Kind::Data; }
    bool isDate() const { return kind() == Kind::Date; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isDictionary() const { return kind() == Kind::Dictionary; }

    // Lenient reads: a missing or foreign kind gives 0, NO or "". Strings are parsed as numbers.
    bool boolValue() const;
    int intValue() const;
    std::int64_t int64Value() const;
    double doubleValue() const;
    float floatValue() const { return static_cast<float>(doubleValue()); }
    std::string stringValue() const; // numbers as their shortest decimal text

    // Strict access: VERIFY the kind.
    std::string const& asString() const;
    Data const& asData() const;
    foundation::Date asDate() const;
    Array const& asArray() const;
    Array& asArray();
    Dictionary const& asDictionary() const;
    Dictionary& asDictionary();

    // Dictionary helpers. get() returns null for an absent key or a non-dictionary.
    Value const* get(std::string_view key) const;
    Value getOr(std::string_view key, Value fallback) const;
    bool contains(std::string_view key) const { return get(key) != nullptr; }
    void set(std::string key, Value value); // a null value turns into a dictionary first
    void remove(std::string_view key);
    Value& operator[](std::string const& key);

    // Array helpers.
    void append(Value value); // a null value turns into an array first
    Value const& at(std::size_t index) const;

    std::size_t size() const; // elements of an array or dictionary, bytes of data or string

    // The platform's old-style description text: "(\n    a,\n    b\n)", "{\n    key = value;\n}",
    // dates as "2012-06-01 12:00:00 +0000" (UTC).
    std::string description() const;

    bool operator==(Value const& other) const = default;

private:
    void describe(std::string& out, int indent, bool nested) const;

    std::variant<std::monostate, bool, std::int64_t, double, std::string, Data, foundation::Date, Array, Dictionary> m_value;
};

// Shortest decimal text that reads back to the same double ("4", "0.1", "18").
std::string shortestDecimal(double);

} // namespace foundation
