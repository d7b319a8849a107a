// XML property lists: the on-disk form of user defaults, "zoomValues.arr" and other small stores.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Files.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace foundation {

// Parses an XML property list. Fails on malformed XML, an unknown element, an element inside a
// text element, a truncated file, or a number or date that does not read whole and in range.
Result<Value> readPropertyList(std::string_view xml);
Result<Value> readPropertyListFile(std::string const& path, std::uint64_t limit = kSmallFileLimit);

// Writes every kind: bool as <true/>/<false/>, integers as <integer>, reals as <real> (always
// with a fraction or exponent so that they read back as reals), dates in UTC with milliseconds.
// Null has no plist form and is written as an empty string. What XML cannot hold never reaches
// the file: a carriage return goes as a character reference; other control characters, bytes
// that are not UTF-8 and U+FFFE/U+FFFF become U+FFFD (logged), so the list always reads back.
std::string writePropertyList(Value const&);

// Atomic: a temporary file beside the target, flushed, then renamed over it.
Result<void> writePropertyListFile(std::string const& path, Value const&);

// Base64 as property lists use it.
std::string encodeBase64(Value::Data const&);
Result<Value::Data> decodeBase64(std::string_view);

} // namespace foundation
