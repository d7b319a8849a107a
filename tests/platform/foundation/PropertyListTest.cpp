// XML property lists: every kind round-trips and keeps its kind, the written text, and a table of
// malformed lists that each fail cleanly.
#include "platform/foundation/PropertyList.h"

#include <cstdint>
#include <limits>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "tests/support/TestSupport.h"

using foundation::Date;
using foundation::Value;
using Kind = foundation::Value::Kind;

namespace {

// Takes values through the property-list writer and reader and checks that they come back equal
// and of the same kind. One sample value holding every kind feeds the round trip and, cut short,
// the malformed cases. Tables then pin down the written text, the foreign forms the reader
// accepts, and the lists it must refuse with a message. Further tests cover text that XML cannot
// hold, files that are special or too large, and the Base64 coding behind data elements.
Value everyKind()
{
    // All byte values occur once. As 256 is 85 groups of three and one byte over, the Base64 text
    // also ends in padding.
    Value::Data bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i));
    // A default value becomes an array on the first append, just as root below becomes a
    // dictionary on the first set.
    Value nested;
    nested.append(Value(Value::Array { Value(1), Value(Value::Array { Value("deep") }) }));
    nested.append(Value(Value::Dictionary { { "inner", Value(false) } }));
    nested.append(Value::array());
    nested.append(Value::dictionary());

    Value root;
    root.set("true", true);
    root.set("false", false);
    root.set("zero", 0);
    root.set("negative", -5);
    // The two ends of the 64-bit range show that integers do not pass through a double, which
    // could not hold the maximum exactly.
    root.set("int64 max", std::numeric_limits<std::int64_t>::max());
    root.set("int64 min", std::numeric_limits<std::int64_t>::min());
    // A real without a fraction is the case most easily mistaken for an integer on the way back.
    root.set("whole real", 4.0);
    root.set("real", 0.1);
    root.set("tiny real", -2.5e-10);
    root.set("huge real", 1e300);
    root.set("negative zero", -0.0);
    root.set("empty string", "");
    // The text already contains an escaped ampersand. It must come back as those five characters,
    // so the writer has to escape its ampersand once more.
    root.set("markup", "a & b < c > d ]]> &amp;");
    // Covers UTF-8 sequences of two, three and four bytes.
    root.set("non-ASCII", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xb7");
    root.set("quotes", "\"double\" and 'single'");
    // Blanks belong to a string and must survive, although the reader drops them around an
    // integer.
    root.set("blanks", "  two\nlines\t ");
    root.set("only blanks", "   ");
    root.set("key <&> with markup", "x");
    root.set("", "empty key");
    root.set("data", Value(bytes));
    root.set("empty data", Value(Value::Data {}));
    // Dates count seconds from the start of 1970 in UTC. The fraction .125 is exact in binary, so
    // the comparison needs no tolerance.
    root.set("date", Value(Date { 1338552000.125 }));
    root.set("whole date", Value(Date { 1338552000 }));
    // A time before 1970 with a fraction: half a second before 1969-12-31T00:00:00, which is
    // 23:59:59.5 on the day before.
    root.set("old date", Value(Date { -86400.5 }));
    root.set("nested", nested);
    return root;
}

TEST(PropertyListTest, EveryKindRoundTripsAndKeepsItsKind)
{
    Value original = everyKind();
    auto read = foundation::readPropertyList(foundation::writePropertyList(original));
    ASSERT_TRUE(read.has_value()) << read.error().message;
    // Going key by key lets a failure name the entry at fault. The comparison of the whole value
    // afterwards also catches entries that should not be there.
    for (auto const& [key, value] : original.asDictionary()) {
        auto const* back = read->get(key);
        // This must stop the test, because the pointer is used on the next lines.
        ASSERT_NE(back, nullptr) << key;
        EXPECT_EQ(back->kind(), value.kind()) << key;
        EXPECT_EQ(*back, value) << key << ": " << back->description();
    }
    EXPECT_EQ(read.value(), original);
}

TEST(PropertyListTest, TopLevelValuesOfEveryKind)
{
    // The root of a list need not be a container: a lone number or date is a complete list too.
    for (Value const& value : { Value(true), Value(7), Value(4.0), Value("text"), Value(Date { 0.5 }), Value(Value::Data { 9 }),
             Value::array(), Value::dictionary() }) {
        auto read = foundation::readPropertyList(foundation::writePropertyList(value));
        ASSERT_TRUE(read.has_value()) << value.description();
        EXPECT_EQ(read.value(), value);
    }
}

TEST(PropertyListTest, WrittenText)
{
    // Each element is looked for inside the whole written document. Three bytes fill one Base64
    // group, so the data case has no padding, and a date shows a fraction just when it has one.
    const struct {
        Value value;
        char const* element;
    } kCases[] = {
        { Value(true), "<true/>" },
        { Value(false), "<false/>" },
        { Value(4), "<integer>4</integer>" },
        { Value(4.0), "<real>4.0</real>" }, // a fraction, so it reads back as a real
        { Value(-1e21), "<real>-1e+21</real>" },
        { Value(0.8), "<real>0.8</real>" },
        { Value("a<b&c>"), "<string>a&lt;b&amp;c&gt;</string>" },
        { Value(Value::Data { 'h', 'i', '!' }), "<data>aGkh</data>" },
        { Value(Date { 1338552000.125 }), "<date>2012-06-01T12:00:00.125Z</date>" },
        { Value(Date { 1338552000 }), "<date>2012-06-01T12:00:00Z</date>" },
        { Value::array(), "<array/>" },
        { Value::dictionary(), "<dict/>" },
    };
    for (auto const& c : kCases) {
        auto text = foundation::writePropertyList(c.value);
        EXPECT_NE(text.find(c.element), std::string::npos) << text;
        // Searching backwards from position 0 can match nowhere but at the very start, so the
        // declaration has to come first.
        EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
        EXPECT_NE(text.find("<plist version=\"1.0\">"), std::string::npos);
    }
}

TEST(PropertyListTest, ReadsWhatOtherWritersProduce)
{
    // These forms differ from what the writer produces: blanks around numbers, line breaks within
    // data, character references, comments, CDATA, and a dictionary without the enclosing plist
    // element. The leap-day cases check the calendar: 1330559999 is one second before March 2012
    // begins.
    const struct {
        char const* xml;
        Value value;
    } kCases[] = {
        { "<plist version=\"1.0\"><integer> 12 </integer></plist>", Value(12) },
        { "<plist version=\"1.0\"><integer>-3</integer></plist>", Value(-3) },
        { "<plist version=\"1.0\"><real>2</real></plist>", Value(2.0) },
        { "<plist version=\"1.0\"><real>1.5e3</real></plist>", Value(1500.0) },
        { "<plist version=\"1.0\"><data>\n\taGkh\n</data></plist>", Value(Value::Data { 'h', 'i', '!' }) },
        { "<plist version=\"1.0\"><string>caf&#233;</string></plist>", Value("caf\xc3\xa9") },
        { "<plist version=\"1.0\"><date>2012-06-01T12:00:00Z</date></plist>", Value(Date { 1338552000 }) },
        { "<plist version=\"1.0\"><dict>\n  <key>a</key>\n  <true/>\n  <!-- note -->\n</dict></plist>",
            Value(Value::Dictionary { { "a", Value(true) } }) },
        { "<dict><key>bare</key><string/></dict>", Value(Value::Dictionary { { "bare", Value("") } }) },
        { "<plist version=\"1.0\"><real>inf</real></plist>", Value(std::numeric_limits<double>::infinity()) },
        { "<plist version=\"1.0\"><real>4.9e-324</real></plist>", Value(4.9e-324) }, // the smallest subnormal
        { "<plist version=\"1.0\"><date>2012-02-29T23:59:59Z</date></plist>", Value(Date { 1330559999 }) },
        { "<plist version=\"1.0\"><date>2000-02-29T00:00:00Z</date></plist>", Value(Date { 951782400 }) },
        { "<plist version=\"1.0\"><date>2012-12-31T00:00:00.5Z</date></plist>", Value(Date { 1356912000.5 }) },
        { "<plist version=\"1.0\"><string>a&#13;b<!-- note --><![CDATA[<c>]]></string></plist>", Value("a\rb<c>") },
    };
    for (auto const& c : kCases) {
        auto read = foundation::readPropertyList(c.xml);
        ASSERT_TRUE(read.has_value()) << c.xml << ": " << read.error().message;
        EXPECT_EQ(read.value(), c.value) << c.xml;
    }
}

TEST(PropertyListTest, MalformedListsFailCleanly)
{
    std::string good = foundation::writePropertyList(everyKind());
    // Two thousand arrays are opened and none is closed. The reader has to return an error here
    // and not exhaust the stack.
    std::string deep;
    for (int i = 0; i < 2000; ++i)
        deep += "<array>";
    // Numbers must be used up to their last character and fit their type: twenty nines exceed the
    // 64-bit maximum of about 9.2e18. Dates must exist in the calendar: 1900 is divisible by 100
    // but not by 400, so it has no 29th of February, whereas the same day in 2000 is accepted
    // above. Scalar elements may hold text but no child elements.
    const struct {
        char const* name;
        std::string xml;
    } kCases[] = {
        { "empty", "" },
        { "truncated", good.substr(0, good.size() / 2) },
        { "truncated before the end tag", good.substr(0, good.size() - 9) },
        { "garbage", "\x01\x02garbage\xff\xfe not xml at all" },
        { "binary list", std::string("bplist00\xd1\x01\x02", 11) },
        { "no value", "<plist version=\"1.0\"></plist>" },
        { "unknown element", "<plist version=\"1.0\"><dict><key>a</key><number>1</number></dict></plist>" },
        { "key without value", "<plist version=\"1.0\"><dict><key>a</key></dict></plist>" },
        { "key followed by a key", "<plist version=\"1.0\"><dict><key>a</key><key>b</key><true/></dict></plist>" },
        { "value without key", "<plist version=\"1.0\"><dict><string>x</string></dict></plist>" },
        { "bad integer", "<plist version=\"1.0\"><integer>abc</integer></plist>" },
        { "integer with trailing letters", "<plist version=\"1.0\"><integer>12abc</integer></plist>" },
        { "integer with a fraction", "<plist version=\"1.0\"><integer>1.5</integer></plist>" },
        { "empty integer", "<plist version=\"1.0\"><integer></integer></plist>" },
        { "integer overflow", "<plist version=\"1.0\"><integer>99999999999999999999</integer></plist>" },
        { "bad real", "<plist version=\"1.0\"><real>fast</real></plist>" },
        { "real with trailing letters", "<plist version=\"1.0\"><real>1.5x</real></plist>" },
        { "bad date", "<plist version=\"1.0\"><date>yesterday</date></plist>" },
        { "date without zone", "<plist version=\"1.0\"><date>2012-06-01T12:00:00</date></plist>" },
        { "date with month 13", "<plist version=\"1.0\"><date>2012-13-01T12:00:00Z</date></plist>" },
        { "bad base64", "<plist version=\"1.0\"><data>!!!!</data></plist>" },
        { "real beyond a double", "<plist version=\"1.0\"><real>1e999</real></plist>" },
        { "negative real beyond a double", "<plist version=\"1.0\"><real>-1e999</real></plist>" },
        { "date on the 31st of February", "<plist version=\"1.0\"><date>2011-02-31T12:00:00Z</date></plist>" },
        { "date on the 29th of February out of a leap year", "<plist version=\"1.0\"><date>2011-02-29T12:00:00Z</date></plist>" },
        { "date on the 29th of February 1900", "<plist version=\"1.0\"><date>1900-02-29T00:00:00Z</date></plist>" },
        { "date on the 31st of April", "<plist version=\"1.0\"><date>2012-04-31T00:00:00Z</date></plist>" },
        { "date at hour -1", "<plist version=\"1.0\"><date>2012-06-01T-1:00:00Z</date></plist>" },
        { "date with a short year", "<plist version=\"1.0\"><date>212-06-01T12:00:00Z</date></plist>" },
        { "date with seconds as an exponent", "<plist version=\"1.0\"><date>2012-06-01T12:00:1e1Z</date></plist>" },
        { "date with an empty fraction", "<plist version=\"1.0\"><date>2012-06-01T12:00:00.Z</date></plist>" },
        { "element inside a string", "<plist version=\"1.0\"><string>a<integer>1</integer>b</string></plist>" },
        { "element inside a key", "<plist version=\"1.0\"><dict><key>a<true/></key><true/></dict></plist>" },
        { "element inside an integer", "<plist version=\"1.0\"><integer><string>1</string></integer></plist>" },
        { "element inside a real", "<plist version=\"1.0\"><real>1<b/></real></plist>" },
        { "element inside data", "<plist version=\"1.0\"><data>aGkh<x/></data></plist>" },
        { "element inside a date", "<plist version=\"1.0\"><date><x>2012-06-01T12:00:00Z</x></date></plist>" },
        { "mismatched tags", "<plist version=\"1.0\"><array></dict></plist>" },
        { "nested too deep", "<plist version=\"1.0\">" + deep },
    };
    for (auto const& c : kCases) {
        auto read = foundation::readPropertyList(c.xml);
        // The streamed description is evaluated just when the expectation fails, which is when
        // there is a value to describe.
        EXPECT_FALSE(read.has_value()) << c.name << " read as " << read->description();
        if (!read.has_value()) {
            EXPECT_FALSE(read.error().message.empty()) << c.name;
        }
    }
}

// Text as it would come from a folder name or an EXIF field: every byte, alone and among others.
// What XML can hold comes back unchanged; what it cannot comes back as U+FFFD, and the list
// always reads back.
TEST(PropertyListTest, EveryByteValueWritesAListThatReadsBack)
{
    // Collects the lines about replaced characters, which are checked at the end.
    foundation::LogCapture log;
    // Judges a single byte standing alone. Below 0x20 XML 1.0 allows just tab, line feed and
    // carriage return, and from 0x80 up a lone byte is not valid UTF-8.
    auto xmlCanHold = [](int byte) { return byte == '\t' || byte == '\n' || byte == '\r' || (byte >= 0x20 && byte < 0x80); };
    std::string all;
    std::string allExpected;
    for (int byte = 0; byte < 256; ++byte) {
        // Appending the byte as a character keeps byte 0 inside the text, where a C string would
        // have ended.
        std::string text = std::string("a") + static_cast<char>(byte) + "z";
        std::string expected = xmlCanHold(byte) ? text : "a\xef\xbf\xbdz";
        all += static_cast<char>(byte);
        // In ascending order no lead byte is followed by a continuation byte, so no two bytes join
        // into a character and each is replaced on its own. Of the 256 bytes 99 are kept and 157
        // become three bytes each, 570 in all.
        allExpected += xmlCanHold(byte) ? std::string(1, static_cast<char>(byte)) : "\xef\xbf\xbd";
        // The same text serves as a value and as a key, since both must go through the
        // replacement.
        Value list = Value::Dictionary { { "currentFolderName", Value(text) }, { text, Value(1) } };
        auto read = foundation::readPropertyList(foundation::writePropertyList(list));
        ASSERT_TRUE(read.has_value()) << "byte " << byte << ": " << read.error().message;
        EXPECT_EQ(read->getOr("currentFolderName", Value()).stringValue(), expected) << "byte " << byte;
        EXPECT_TRUE(read->contains(expected)) << "byte " << byte;
    }
    auto read = foundation::readPropertyList(foundation::writePropertyList(Value(all)));
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(read->stringValue(), allExpected);
    EXPECT_TRUE(log.contains("U+FFFD")) << "replacements are logged";
}

TEST(PropertyListTest, CharactersXmlCannotHoldAreReplacedOthersKept)
{
    foundation::LogCapture log;
    // Ill-formed UTF-8 is replaced byte by byte, so the overlong slash of two bytes gives two
    // replacement characters. U+FFFE is well formed but not allowed in XML, so its three bytes
    // give one. The NUL case splits its literal because b is a hex digit and would otherwise be
    // read as part of the escape before it.
    const struct {
        char const* name;
        std::string text;
        std::string readBack;
    } kCases[] = {
        { "carriage return and line feed", "one\r\ntwo\rthree", "one\r\ntwo\rthree" },
        { "NUL", std::string("a\0b", 3),
            "a\xef\xbf\xbd"
            "b" },
        { "escape", "\x1b[0m", "\xef\xbf\xbd[0m" },
        { "Latin-1 e acute", "caf\xe9", "caf\xef\xbf\xbd" },
        { "UTF-8 kept", "caf\xc3\xa9 \xf0\x9f\x93\xb7", "caf\xc3\xa9 \xf0\x9f\x93\xb7" },
        { "C1 control as UTF-8 kept", "\xc2\x85", "\xc2\x85" },
        { "overlong slash", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd" },
        { "overlong three bytes", "\xe0\x80\xaf", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },
        { "U+FFFE", "\xef\xbf\xbe", "\xef\xbf\xbd" },
        { "U+FFFF", "\xef\xbf\xbf", "\xef\xbf\xbd" },
        { "U+FFFD kept", "\xef\xbf\xbd", "\xef\xbf\xbd" },
        { "sequence cut short", "ab\xe6\x97", "ab\xef\xbf\xbd\xef\xbf\xbd" },
        { "lead byte then ASCII", "\xe6z", "\xef\xbf\xbdz" },
    };
    for (auto const& c : kCases) {
        auto text = foundation::writePropertyList(Value(c.text));
        auto read = foundation::readPropertyList(text);
        ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error().message;
        EXPECT_EQ(read->stringValue(), c.readBack) << c.name;
    }
    // A carriage return has to be written as a character reference, because an XML parser turns a
    // bare one into a line feed.
    EXPECT_NE(foundation::writePropertyList(Value("a\rb")).find("<string>a&#13;b</string>"), std::string::npos);
}

TEST(PropertyListTest, FilesOtherThanRegularOrTooLargeAreRefused)
{
    testing_support::TempHome home;
    auto fifo = foundation::joinPath(home.path(), "device.plist");
    // An ordinary open of a FIFO for reading waits for a writer, and there is none here, so a
    // reader that did not refuse it would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto fromFifo = foundation::readPropertyListFile(fifo);
    ASSERT_FALSE(fromFifo.has_value());
    EXPECT_NE(fromFifo.error().message.find("not a regular file"), std::string::npos) << fromFifo.error().message;

    auto zero = foundation::joinPath(home.path(), "zero.plist");
    // The link leads to a device that never reaches its end, so a check of the name or of the link
    // alone would not be enough.
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    EXPECT_FALSE(foundation::readPropertyListFile(zero).has_value());

    // Far beyond any settings store: refused before it is read whole.
    auto big = foundation::joinPath(home.path(), "big.plist");
    // The padding alone fills the limit, and the tags around it put the file 32 bytes over.
    std::string padding(static_cast<std::size_t>(foundation::kSmallFileLimit), ' ');
    ASSERT_TRUE(foundation::writeFile(big, std::string_view("<plist><string>" + padding + "</string></plist>")).has_value());
    auto fromBig = foundation::readPropertyListFile(big);
    ASSERT_FALSE(fromBig.has_value());
    EXPECT_NE(fromBig.error().message.find("larger than"), std::string::npos) << fromBig.error().message;
    // The same file reads under a doubled limit, which shows that its size was the sole reason for
    // the refusal.
    EXPECT_TRUE(foundation::readPropertyListFile(big, 2 * foundation::kSmallFileLimit).has_value());
}

TEST(PropertyListTest, ExternalEntitiesAreNotLoaded)
{
    testing_support::TempHome home;
    auto secret = foundation::joinPath(home.path(), "secret.txt");
    // The file really exists and can be read, so a reader that followed the entity would bring its
    // text into the string.
    ASSERT_TRUE(foundation::writeFile(secret, std::string_view("the secret")).has_value());
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY x SYSTEM \"file://" + secret
        + "\">]>\n<plist version=\"1.0\"><string>&x;</string></plist>";
    auto read = foundation::readPropertyList(xml);
    // Both outcomes are accepted: refusing the list, or reading it without the content of the
    // file.
    if (read.has_value()) {
        EXPECT_EQ(read->stringValue().find("secret"), std::string::npos) << read->stringValue();
    }
}

TEST(PropertyListTest, FilesRoundTripAndErrorsNameThePath)
{
    testing_support::TempHome home;
    auto path = foundation::joinPath(home.documents(), "zoomValues.arr");
    Value values(Value::Array { Value(1.0), Value(1.5), Value(2) });
    ASSERT_TRUE(foundation::writePropertyListFile(path, values).has_value());
    auto read = foundation::readPropertyListFile(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read.value(), values);
    // The folder holds nothing but the list, so writing leaves no temporary file behind.
    EXPECT_EQ(foundation::listDirectory(home.documents()).value(), std::vector<std::string> { "zoomValues.arr" });

    auto missing = foundation::readPropertyListFile(foundation::joinPath(home.documents(), "missing.plist"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().message.find("missing.plist"), std::string::npos) << missing.error().message;

    // The XML is well formed and the integer is not, so this error arises while parsing the
    // content, and it must name the path all the same.
    ASSERT_TRUE(foundation::writeFile(path, std::string_view("<plist><integer>x</integer></plist>")).has_value());
    auto bad = foundation::readPropertyListFile(path);
    ASSERT_FALSE(bad.has_value());
    EXPECT_NE(bad.error().message.find("zoomValues.arr"), std::string::npos) << bad.error().message;

    // Writing does not create missing parent folders; it fails and names the path.
    auto unwritable = foundation::writePropertyListFile(foundation::joinPath(home.path(), "no/such/folder/x.plist"), values);
    ASSERT_FALSE(unwritable.has_value());
    EXPECT_NE(unwritable.error().message.find("no/such/folder/x.plist"), std::string::npos) << unwritable.error().message;
}

TEST(PropertyListTest, Base64)
{
    // The lengths cover each remainder of three: one byte over takes two padding signs, two bytes
    // over take one. For f, binary 01100110, the six-bit groups are 25 and 32, giving Zg. The last
    // case reaches the slash, which stands for 63.
    const struct {
        Value::Data bytes;
        char const* text;
    } kCases[] = {
        { {}, "" },
        { { 'f' }, "Zg==" },
        { { 'f', 'o' }, "Zm8=" },
        { { 'f', 'o', 'o' }, "Zm9v" },
        { { 'f', 'o', 'o', 'b' }, "Zm9vYg==" },
        { { 0xff, 0xfe, 0xfd }, "//79" },
    };
    for (auto const& c : kCases) {
        EXPECT_EQ(foundation::encodeBase64(c.bytes), c.text);
        auto decoded = foundation::decodeBase64(c.text);
        ASSERT_TRUE(decoded.has_value()) << c.text;
        EXPECT_EQ(decoded.value(), c.bytes) << c.text;
    }
    // One character outside the alphabet refuses the whole text, even though the four before it
    // decode to foo.
    EXPECT_FALSE(foundation::decodeBase64("Zm9v*").has_value());
}

} // namespace
