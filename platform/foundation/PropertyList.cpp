// XML property list reading (libxml2) and writing (by hand, to keep kinds exact).
#include "platform/foundation/PropertyList.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"

namespace foundation {

namespace {

Error plistError(std::string message) { return Error::make("plist", 1, std::move(message)); }

std::string_view nodeName(xmlNode* node);

// The text of a text element. An element inside it is malformed, not text to flatten.
Result<std::string> nodeText(xmlNode* node)
{
    for (xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            return plistError("element <" + std::string(nodeName(child)) + "> inside <" + std::string(nodeName(node)) + ">");
    }
    // libxml2 returns an allocated copy, so it is moved into a std::string and freed here.
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<char const*>(content) : "";
    xmlFree(content);
    return text;
}

std::string_view nodeName(xmlNode* node) { return reinterpret_cast<char const*>(node->name); }

// Returns `node` itself if it is an element, so callers pass child->next to move on. Skips the
// blanks and comments between elements.
xmlNode* nextElement(xmlNode* node)
{
    while (node && node->type != XML_ELEMENT_NODE)
        node = node->next;
    return node;
}

std::string_view trimmed(std::string_view text)
{
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, as it indexes the table. February has 29 days in 2000 but 28 in 1900.
int daysInMonth(int y, int m)
{
    static int const kDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// "2011-06-01T12:00:00Z" or "2011-06-01T12:00:00.125Z", always UTC; every field in range for
// its month, so that no day rolls over into the next month.
Result<Date> parseIsoDate(std::string const& whole)
{
    auto text = trimmed(whole);
    auto bad = [&] { return plistError("bad date \"" + whole + "\""); };
    std::size_t at = 0;
    // Reads exactly `count` digits and moves `at` past them, so "2011-6-1" is refused.
    auto digits = [&](std::size_t count, int& out) {
        out = 0;
        for (std::size_t i = 0; i < count; ++i, ++at) {
            if (at >= text.size() || text[at] < '0' || text[at] > '9')
                return false;
            out = out * 10 + (text[at] - '0');
        }
        return true;
    };
    // Moves on even when the character differs, which does no harm because callers then give up.
    auto literal = [&](char c) { return at < text.size() && text[at++] == c; };
    int y, mo, d, h, mi, sec;
    if (!digits(4, y) || !literal('-') || !digits(2, mo) || !literal('-') || !digits(2, d) || !literal('T') || !digits(2, h)
        || !literal(':') || !digits(2, mi) || !literal(':') || !digits(2, sec))
        return bad();
    double fraction = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        double unit = 0.1;
        std::size_t first = at;
        // Each digit weighs a tenth of the one before: ".125" adds 0.1, 0.02 and 0.005.
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, unit /= 10)
            fraction += (text[at] - '0') * unit;
        // A dot with no digit after it, as in "12:00:00.Z", is refused.
        if (at == first)
            return bad();
    }
    // Seconds up to 60: a leap second.
    if (!literal('Z') || at != text.size() || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59
        || sec > 60)
        return bad();
    std::tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    // The seconds are added after the conversion, so 23:59:60 comes out as midnight of the next
    // day. timegm reads the fields as UTC, whatever the local time zone.
    tm.tm_sec = 0;
    double start = static_cast<double>(timegm(&tm));
    return Date { start + sec + fraction };
}

std::string formatIsoDate(Date date)
{
    // Rounding down keeps the milliseconds positive before 1970: -0.25 gives second -1 and 750 ms,
    // written as 1969-12-31T23:59:59.750Z.
    double seconds = std::floor(date.secondsSince1970);
    auto millis = static_cast<int>(std::lround((date.secondsSince1970 - seconds) * 1000.0));
    // Rounding can fill up the second: 1.9996 gives 1000 ms, which is carried over to second 2
    // because three digits cannot hold it.
    if (millis == 1000) {
        seconds += 1;
        millis = 0;
    }
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm {};
    gmtime_r(&t, &tm);
    char buffer[64];
    // Whole seconds are written without a fraction; parseIsoDate accepts both forms.
    if (millis)
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
            tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    else
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
            tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

Result<Value> parseNode(xmlNode* node, int depth)
{
    // Bounds the recursion so that a deeply nested document fails with an error instead of using
    // up the stack. The outermost value is at depth 0, so depth 512 is still read.
    if (depth > 512)
        return plistError("nesting too deep");
    auto name = nodeName(node);
    if (name == "true")
        return Value(true);
    if (name == "false")
        return Value(false);
    if (name == "string")
        return Value(TRY(nodeText(node)));
    if (name == "integer") {
        auto text = TRY(nodeText(node));
        auto digits = std::string(trimmed(text));
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
        // look like a failure.
        errno = 0;
        long long v = std::strtoll(digits.c_str(), &end, 10);
        // The empty test is needed because strtoll gives 0 for an empty text; the end test refuses
        // trailing characters, as in "12x" or "1.5".
        if (digits.empty() || *end != '\0' || errno == ERANGE)
            return plistError("bad integer \"" + text + "\"");
        return Value(static_cast<std::int64_t>(v));
    }
    if (name == "real") {
        auto text = TRY(nodeText(node));
        auto digits = std::string(trimmed(text));
        char* end = nullptr;
        errno = 0;
        double v = std::strtod(digits.c_str(), &end);
        // "inf" is a written infinity; a finite number too large for a double is out of range.
        // (Underflow is not an error: the writer writes subnormals.)
        if (digits.empty() || *end != '\0' || (errno == ERANGE && std::isinf(v)))
            return plistError("bad real \"" + text + "\"");
        return Value(v);
    }
    if (name == "data") {
        auto text = TRY(nodeText(node));
        auto bytes = TRY(decodeBase64(text));
        return Value(std::move(bytes));
    }
    if (name == "date") {
        auto text = TRY(nodeText(node));
        auto date = TRY(parseIsoDate(text));
        return Value(date);
    }
    if (name == "array") {
        Value::Array array;
        for (xmlNode* child = nextElement(node->children); child; child = nextElement(child->next))
            array.push_back(TRY(parseNode(child, depth + 1)));
        return Value(std::move(array));
    }
    if (name == "dict") {
        Value::Dictionary dict;
        // Children come in pairs, a key and then its value. Each round reads both and leaves
        // `child` on the value, so the loop step lands on the next key.
        for (xmlNode* child = nextElement(node->children); child; child = nextElement(child->next)) {
            if (nodeName(child) != "key")
                return plistError("dictionary entry without a key");
            auto key = TRY(nodeText(child));
            xmlNode* valueNode = nextElement(child->next);
            if (!valueNode)
                return plistError("key \"" + key + "\" without a value");
            // A repeated key keeps its last value.
            dict[key] = TRY(parseNode(valueNode, depth + 1));
            child = valueNode;
        }
        return Value(std::move(dict));
    }
    return plistError("unknown element <" + std::string(name) + ">");
}

// The UTF-8 sequence at the start of `text`: its length (1 for a byte that starts none), and
// whether XML 1.0 can hold it.
struct XmlChar {
    std::size_t length;
    bool holdable;
};

// `text` must not be empty. Malformed input gives length 1, so the caller skips one byte and tries
// again at the next. The bytes E2 82 AC give length 3 and c going from 0x2 to 0x82 to 0x20AC.
XmlChar nextXmlChar(std::string_view text)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    // ASCII is a single byte; of the control characters below 0x20, XML 1.0 allows only tab, line
    // feed and carriage return.
    if (lead < 0x80)
        return { 1, lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r' };
    std::size_t length;
    char32_t c;
    // C0 and C1 are left out because they could only start overlong forms of ASCII, so the
    // overlong test below needs to cover only lengths 3 and 4.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        c = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        c = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        c = lead & 0x07;
    } else {
        return { 1, false };
    }
    // A sequence cut off by the end of the text; its remaining bytes are then judged one at a time
    // and refused as well.
    if (text.size() < length)
        return { 1, false };
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80)
            return { 1, false };
        c = (c << 6) | (byte(i) & 0x3f);
    }
    bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    bool surrogate = c >= 0xd800 && c <= 0xdfff;
    // The upper bound is still needed, since the lead byte F4 can reach values above 0x10FFFF.
    if (overlong || surrogate || c > 0x10ffff)
        return { 1, false };
    // U+FFFE and U+FFFF are well-formed UTF-8 that XML excludes. Their full length is returned, so
    // each is replaced once and not once per byte.
    return { length, c != 0xfffe && c != 0xffff };
}

// Escapes markup; counts the characters replaced because XML cannot hold them.
void escapeInto(std::string& out, std::string_view text, std::size_t& replaced)
{
    while (!text.empty()) {
        auto next = nextXmlChar(text);
        if (!next.holdable) {
            out += "\xef\xbf\xbd"; // U+FFFD
            ++replaced;
        } else {
            // Looking at the first byte is enough: the markup characters are ASCII, and a longer
            // sequence starts at 0xC2 or above and is copied whole by the default case.
            switch (text.front()) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\r':
                // A raw one would read back as a line feed.
                out += "&#13;";
                break;
            default:
                out.append(text.substr(0, next.length));
            }
        }
        text.remove_prefix(next.length);
    }
}

// Writes the value on lines of its own, indented by `indent` tabs. `replaced` is passed down the
// whole tree, so it ends as the total for the document.
void writeNode(std::string& out, Value const& value, int indent, std::size_t& replaced)
{
    std::string pad(static_cast<std::size_t>(indent), '\t');
    out += pad;
    switch (value.kind()) {
    case Value::Kind::Null:
        // A null is written as an empty string and so reads back as a string, not as null.
        out += "<string></string>\n";
        break;
    case Value::Kind::Bool:
        out += value.boolValue() ? "<true/>\n" : "<false/>\n";
        break;
    case Value::Kind::Integer:
        out += "<integer>" + std::to_string(value.int64Value()) + "</integer>\n";
        break;
    case Value::Kind::Real: {
        auto text = shortestDecimal(value.doubleValue());
        // A whole number gets a fraction, so "3" becomes "3.0". A text with a dot, an exponent or
        // an "n", as in inf or nan, is left alone.
        if (text.find_first_of(".eEn") == std::string::npos)
            text += ".0";
        out += "<real>" + text + "</real>\n";
        break;
    }
    case Value::Kind::String:
        out += "<string>";
        escapeInto(out, value.asString(), replaced);
        out += "</string>\n";
        break;
    case Value::Kind::Data:
        out += "<data>" + encodeBase64(value.asData()) + "</data>\n";
        break;
    case Value::Kind::Date:
        out += "<date>" + formatIsoDate(value.asDate()) + "</date>\n";
        break;
    case Value::Kind::Array:
        // Empty containers are written as one self-closing element; parseNode finds no children in
        // it and gives an empty array back.
        if (value.size() == 0) {
            out += "<array/>\n";
            break;
        }
        out += "<array>\n";
        for (auto const& element : value.asArray())
            writeNode(out, element, indent + 1, replaced);
        out += pad + "</array>\n";
        break;
    case Value::Kind::Dictionary:
        if (value.size() == 0) {
            out += "<dict/>\n";
            break;
        }
        out += "<dict>\n";
        for (auto const& [key, element] : value.asDictionary()) {
            // The key goes one tab deeper than <dict>, level with the value that the next call
            // writes under it.
            out += pad + "\t<key>";
            escapeInto(out, key, replaced);
            out += "</key>\n";
            writeNode(out, element, indent + 1, replaced);
        }
        out += pad + "</dict>\n";
        break;
    }
}

} // namespace

Result<Value> readPropertyList(std::string_view xml)
{
    // A static initialiser runs once even when several threads make the first call together, so
    // the parser is set up before any of them uses it.
    static bool const s_initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)s_initialised;
    // xmlReadMemory takes its length as an int; a larger size would not survive the cast.
    if (xml.size() > static_cast<std::size_t>(INT32_MAX))
        return plistError("property list too large");
    // NONET forbids network access while parsing. The other two flags stop libxml2 from printing
    // its own messages; a failure shows as a null document.
    xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "plist.xml", nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return plistError("not a well-formed property list");
    xmlNode* root = xmlDocGetRootElement(doc);
    // Stays the answer when <plist> holds no element.
    Result<Value> result = plistError("empty property list");
    if (root && nodeName(root) == "plist") {
        if (xmlNode* first = nextElement(root->children))
            result = parseNode(first, 0);
    } else if (root) {
        // A value element is also accepted as the root, without <plist> around it.
        result = parseNode(root, 0);
    }
    // Freed only after parsing, because nodeName returns views into the tree's own memory.
    xmlFreeDoc(doc);
    return result;
}

Result<Value> readPropertyListFile(std::string const& path, std::uint64_t limit)
{
    auto bytes = TRY(readFile(path, limit));
    auto result = readPropertyList(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
    // The error is wrapped to name the file, which readPropertyList does not know.
    if (!result.has_value())
        return plistError("cannot read property list \"" + path + "\": " + result.error().message);
    return result;
}

std::string writePropertyList(Value const& value)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<plist version=\"1.0\">\n";
    std::size_t replaced = 0;
    writeNode(out, value, 0, replaced);
    out += "</plist>\n";
    // Logged once per document with the total, not once for each character.
    if (replaced)
        log("property list: " + std::to_string(replaced) + " character(s) that XML cannot hold written as U+FFFD");
    return out;
}

Result<void> writePropertyListFile(std::string const& path, Value const& value)
{
    auto text = writePropertyList(value);
    return writeFileAtomically(path, std::string_view(text));
}

std::string encodeBase64(Value::Data const& data)
{
    static char const kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for every three bytes, rounded up: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for an empty input. Three bytes
    // form 24 bits, cut into four groups of six: "Man" gives "TWFu".
    for (; i + 2 < data.size(); i += 3) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte is left: its 8 bits need two characters, the second filled up with zero bits, so
    // "M" gives "TQ==".
    if (i + 1 == data.size()) {
        unsigned v = data[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == data.size()) {
        // Two bytes are left: 16 bits need three characters, so "Ma" gives "TWE=".
        unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

Result<Value::Data> decodeBase64(std::string_view text)
{
    Value::Data out;
    unsigned buffer = 0;
    int bits = 0;
    // Takes both the standard alphabet and the URL one with '-' and '_'. Blanks and '=' are
    // skipped wherever they stand, so wrapped and unpadded data both decode.
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+' || c == '-')
            v = 62;
        else if (c == '/' || c == '_')
            v = 63;
        else if (c == '=' || c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        else
            return plistError("bad base64 data");
        // Old bits shift out at the top of the unsigned buffer, which is harmless: at most 12 low
        // bits are still waiting, and `bits` counts them.
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xff));
        }
    }
    // Bits left over that do not fill a byte are dropped: "TQ==" carries 12 bits, which give the
    // byte 0x4D and 4 spare ones.
    return out;
}

} // namespace foundation
