// A prepared SQLite statement that finalizes itself, with the value bindings of the layer.
// Every value that comes from outside reaches SQL through bind(), never pasted into the text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace core::persistence {

// The parameters of a criteria, bound in order to its "?" placeholders.
using Bindings = std::vector<foundation::Value>;

// The stored text form of dates: the POSIX locale, the device's time zone, no zone in the text.
inline constexpr std::string_view kDatePattern = "yyyy-MM-dd HH:mm:ss.SSSS";

class Statement {
public:
    Statement() = default;
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(Statement const&) = delete;
    Statement& operator=(Statement const&) = delete;

    // SQLite's result code; on failure the statement stays empty and errorMessage() says why.
    int prepare(sqlite3* db, std::string_view sql);
    bool isPrepared() const { return m_statement != nullptr; }
    sqlite3_stmt* get() const { return m_statement; }

    // Binds `values` to the parameters first..first+n-1; SQLite's result code of the first failure.
    int bindAll(Bindings const& values, int first = 1);
    static int bind(sqlite3_stmt*, int index, foundation::Value const&);

    std::string errorMessage() const { return m_error; }

private:
    sqlite3_stmt* m_statement = nullptr;
    std::string m_error;
};

} // namespace core::persistence
