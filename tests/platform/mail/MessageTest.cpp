// Messages composed with GMime, read back by python3's email package: headers, structure,
// attachments byte for byte, encoded subjects, CRLF, 76-column base64, refused addresses and a
// failed write that leaves nothing behind.
#include "platform/mail/Message.h"

#include <set>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include "platform/foundation/Files.h"
#include "tests/platform/mail/MailTestSupport.h"
#include "tests/support/TestSupport.h"

using mail::Attachment;
using mail::Message;
using testing_support::mail::parseWithPython;

namespace {

// Composes messages to files or into a buffer and checks them twice: as raw text, and as Python
// reads them. The raw checks cover what a lenient parser would hide, such as line ends, line
// lengths and the boundary. The fixture's write() stores a message under the test's home folder
// with a fresh id, and its path then goes to read() or parseWithPython. someBytes gives the same
// data for the same count and seed, so a test can make the expected bytes again instead of keeping
// them.
std::vector<std::uint8_t> someBytes(std::size_t count, unsigned seed)
{
    std::vector<std::uint8_t> out(count);
    unsigned x = seed;
    for (auto& b : out) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is repeatable. The
        // byte comes from bits 16 to 23 because the lowest bits of such a generator repeat after
        // short periods. Seed 1 gives x = 1103527590 and a first byte of 198.
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

std::string asString(std::vector<std::uint8_t> const& bytes) { return std::string(bytes.begin(), bytes.end()); }

class MessageTest : public testing_support::AppTest {
protected:
    // A failed write is recorded but does not stop the test; the path comes back either way. Calls
    // without a name share m.eml, so a second message in the same test takes the place of the
    // first.
    std::string write(Message const& message, std::string const& name = "m.eml")
    {
        std::string path = foundation::joinPath(home.path(), name);
        auto written = mail::composeToFile(message, mail::newMessageId(), path);
        EXPECT_TRUE(written.has_value()) << (written.has_value() ? "" : written.error().message);
        return path;
    }
    std::string read(std::string const& path) { return foundation::readTextFile(path).value(); }
};

TEST_F(MessageTest, ReadsBackWithHeadersStructureAndAttachmentBytes)
{
    // Both sizes leave one byte over a multiple of three (100000 = 3 × 33333 + 1), so the base64
    // of each must end in padding. One attachment comes from memory and the other from a file, to
    // cover both sources.
    auto jpeg = someBytes(100000, 1);
    auto movie = someBytes(300001, 2);
    std::string moviePath = foundation::joinPath(home.path(), "export.mov");
    ASSERT_TRUE(foundation::writeFile(moviePath, std::string_view(asString(movie))).has_value());

    Message message;
    message.from = "camera@example.org";
    message.to = { "Anne <anne@example.org>", "bob@example.net" };
    message.subject = "";
    message.body = "\n";
    message.attachments.push_back(Attachment::fromBytes(jpeg, "image/jpeg", "Photo0.jpg"));
    message.attachments.push_back(Attachment::fromFile(moviePath, "video/quicktime", "Video.mov"));
    auto path = write(message);

    auto parsed = parseWithPython(path, home.path());
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.header("from"), "camera@example.org");
    EXPECT_EQ(parsed.header("to"), "Anne <anne@example.org>, bob@example.net");
    EXPECT_EQ(parsed.header("mime-version"), "1.0");
    EXPECT_EQ(parsed.headerCount("date"), 1u);
    EXPECT_EQ(parsed.headerCount("message-id"), 1u);
    // The subject was set to an empty string, and the header must still be there once.
    EXPECT_EQ(parsed.headerCount("subject"), 1u);
    EXPECT_EQ(parsed.contentType, "multipart/mixed");
    ASSERT_EQ(parsed.parts.size(), 3u);
    EXPECT_EQ(parsed.parts[0].contentType, "text/plain");
    // Python's parser translates line ends while reading, so the body returns with a plain LF.
    // This check therefore says nothing about CRLF; the next test looks at the raw text for that.
    EXPECT_EQ(parsed.parts[0].bytes, "\n");
    EXPECT_EQ(parsed.parts[1].contentType, "image/jpeg");
    EXPECT_EQ(parsed.parts[1].fileName, "Photo0.jpg");
    EXPECT_EQ(parsed.parts[1].disposition, "attachment");
    EXPECT_EQ(parsed.parts[1].bytes, asString(jpeg));
    EXPECT_EQ(parsed.parts[2].contentType, "video/quicktime");
    EXPECT_EQ(parsed.parts[2].fileName, "Video.mov");
    EXPECT_EQ(parsed.parts[2].bytes, asString(movie));
}

TEST_F(MessageTest, CrlfThroughoutAndBase64In76Columns)
{
    Message message;
    message.from = "camera@example.org";
    message.body = "one\ntwo\n";
    message.attachments.push_back(Attachment::fromBytes(someBytes(5000, 3), "image/jpeg", "Photo.jpg"));
    std::string text = read(write(message));
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The two checks together demand strict pairs: an LF needs a CR before it and a CR needs
        // an LF after it. The index tests come first so that neither end of the text is overrun.
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
        }
        if (text[i] == '\r') {
            ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
        }
    }
    auto start = text.find("Content-Transfer-Encoding: base64\r\n");
    ASSERT_NE(start, std::string::npos);
    // The data starts after the blank line that closes the part's headers, four characters past
    // the start of the match.
    start = text.find("\r\n\r\n", start) + 4;
    int full = 0;
    while (true) {
        auto end = text.find("\r\n", start);
        std::string line = text.substr(start, end - start);
        // A dash is not in the base64 alphabet, so a line starting with "--" can be taken as the
        // boundary and not as data.
        if (line.empty() || line.rfind("--", 0) == 0)
            break;
        EXPECT_LE(line.size(), 76u);
        full += line.size() == 76;
        start = end + 2;
    }
    // 57 bytes fill a line of 76 characters, so 5000 bytes give 87 full lines and a shorter one
    // for the last 41 bytes. The lower bound catches lines broken too early, and a loop that ended
    // before it saw any data.
    EXPECT_GT(full, 60);
}

TEST_F(MessageTest, SubjectsRoundTripAsOneHeader)
{
    struct Case {
        std::string typed;
        std::string readBack;
    };
    // Thirty words of seven bytes with spaces between them make 239 bytes of UTF-8. That is too
    // long for one encoded word, which may have at most 75 characters, so the subject has to be
    // split and joined again without losing a space or cutting a two-byte letter.
    std::string longSubject;
    for (int i = 0; i < 30; ++i)
        longSubject += "Größe ";
    longSubject.pop_back();
    // A CR and an LF each turn into one space, so a CRLF pair reads back as two spaces and a
    // single break as one.
    Case const cases[] = {
        { "Hello", "Hello" },
        { "Grüße aus Köln ✓", "Grüße aus Köln ✓" },
        { "first\r\nBcc: victim@example.org", "first  Bcc: victim@example.org" },
        { "line\nbreak\rhere", "line break here" },
        { longSubject, longSubject },
    };
    for (auto const& c : cases) {
        Message message;
        message.from = "camera@example.org";
        message.to = { "anne@example.org" };
        message.subject = c.typed;
        auto path = write(message);
        std::string text = read(path);
        // The typed words may appear inside the subject line, but not at the start of a line,
        // where they would be read as a header of their own.
        for (auto const& line : { std::string("\r\nBcc:"), std::string("\r\nbreak") })
            EXPECT_EQ(text.find(line), std::string::npos) << c.typed;
        auto parsed = parseWithPython(path, home.path());
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_EQ(parsed.headerCount("subject"), 1u);
        EXPECT_EQ(parsed.headerCount("bcc"), 0u);
        EXPECT_EQ(parsed.header("subject"), c.readBack) << c.typed;
        // Header lines stay within the folding limit.
        std::string headers = text.substr(0, text.find("\r\n\r\n"));
        std::size_t from = 0;
        while (from < headers.size()) {
            auto end = headers.find("\r\n", from);
            if (end == std::string::npos)
                end = headers.size();
            // end points at the CR, so the 998 characters do not count the line break.
            EXPECT_LE(end - from, 998u);
            from = end + 2;
        }
    }
}

TEST_F(MessageTest, AddressesThatWouldBreakAHeaderAreRefused)
{
    // In order: a line break, no at sign, two addresses in one entry, a non-ASCII domain, nothing
    // at all, and the group syntax.
    for (std::string bad :
        { "anne@example.org\r\nBcc: x@example.org", "not an address", "a@b, c@d", "anne@exämple.org", "", "Group: a@b;" }) {
        Message message;
        message.from = "camera@example.org";
        message.to = { bad };
        EXPECT_FALSE(mail::validate(message).has_value()) << bad;
        std::string path = foundation::joinPath(home.path(), "bad.eml");
        // composeToFile is tried without regard to validate's answer: it must refuse a bad address
        // by itself, and before a file appears under the final name.
        EXPECT_FALSE(mail::composeToFile(message, mail::newMessageId(), path).has_value()) << bad;
        EXPECT_FALSE(foundation::fileExists(path));
    }
    // Non-ASCII letters are accepted in the display name, unlike in the address. The comma stands
    // inside quotes, so it belongs to the name and does not start a second recipient.
    Message named;
    named.from = "Kamera Ä <camera@example.org>";
    named.to = { "\"Müller, Anne\" <anne@example.org>" };
    auto parsed = parseWithPython(write(named), home.path());
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.header("from"), "Kamera Ä <camera@example.org>");
    EXPECT_EQ(parsed.header("to"), "\"Müller, Anne\" <anne@example.org>");
}

TEST_F(MessageTest, FileNamesAreQuotedOrEncoded)
{
    Message message;
    message.from = "camera@example.org";
    for (std::string name : { "Photo 1.jpg", "Bild;(1)\".jpg", "Fête à Noël.jpg", "a\r\nb.jpg" })
        message.attachments.push_back(Attachment::fromBytes(someBytes(10, 4), "image/jpeg", name));
    auto path = write(message);
    std::string text = read(path);
    // Without quotes the name would end at its first space and be read as "Photo", hence the check
    // for the quoted form and the one against the bare form.
    EXPECT_NE(text.find("filename=\"Photo 1.jpg\""), std::string::npos);
    EXPECT_EQ(text.find("filename=Photo"), std::string::npos);
    EXPECT_NE(text.find("filename*="), std::string::npos);
    auto parsed = parseWithPython(path, home.path());
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // The message has no body set, yet its text part is still written: parts[0] is that text and
    // the attachments start at 1.
    ASSERT_EQ(parsed.parts.size(), 5u);
    EXPECT_EQ(parsed.parts[1].fileName, "Photo 1.jpg");
    EXPECT_EQ(parsed.parts[2].fileName, "Bild;(1)\".jpg");
    EXPECT_EQ(parsed.parts[3].fileName, "Fête à Noël.jpg");
    EXPECT_EQ(parsed.parts[4].fileName, "a  b.jpg");
}

TEST_F(MessageTest, TheBoundaryCannotOccurInTheContent)
{
    Message message;
    message.from = "camera@example.org";
    // A body made of lines that look like every kind of boundary.
    message.body = "--=-abc\n--=-\n=-=-=-\n--\n";
    auto path = write(message);
    std::string text = read(path);
    auto typeAt = text.find("boundary=\"");
    ASSERT_NE(typeAt, std::string::npos);
    // Ten is the length of boundary=" including the quote.
    auto begin = typeAt + 10;
    std::string boundary = text.substr(begin, text.find('"', begin) - begin);
    auto bodyStart = text.find("\r\n\r\n");
    std::size_t count = 0;
    // The search starts at the end of the message headers, which keeps the boundary parameter out
    // of the count. The closing delimiter is the opening one with two more dashes, so the same
    // search finds both.
    for (auto at = text.find("--" + boundary, bodyStart); at != std::string::npos; at = text.find("--" + boundary, at + 1))
        ++count;
    EXPECT_EQ(count, 2u); // the opening delimiter and the closing one
    auto parsed = parseWithPython(path, home.path());
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_EQ(parsed.parts.size(), 1u);
    EXPECT_EQ(parsed.parts[0].bytes, "--=-abc\n--=-\n=-=-=-\n--\n");
}

TEST_F(MessageTest, IdsAreUniqueAndSafeFileNames)
{
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        auto id = mail::newMessageId();
        // The id must work as a file name as it stands, with just the extension added.
        EXPECT_TRUE(foundation::isSafePathComponent(id + ".eml"));
        ids.insert(id);
    }
    // A set drops repeats, so the size reaches 1000 only if no id came twice.
    EXPECT_EQ(ids.size(), 1000u);
}

TEST_F(MessageTest, AFailedWriteLeavesNothing)
{
    // Mode 0500 lets the folder be entered and listed, but nothing can be created in it.
    std::string folder = foundation::joinPath(home.path(), "locked");
    ASSERT_TRUE(foundation::createDirectory(folder).has_value());
    ::chmod(folder.c_str(), 0500);
    Message message;
    message.from = "camera@example.org";
    std::string path = foundation::joinPath(folder, "m.eml");
    bool asRoot = ::geteuid() == 0;
    auto written = mail::composeToFile(message, mail::newMessageId(), path);
    // Root is not held back by mode bits, so the write may succeed there and the result is not
    // checked. The mode is put back afterwards in both cases, so that the folder can be emptied
    // again.
    if (!asRoot) {
        EXPECT_FALSE(written.has_value());
    }
    ::chmod(folder.c_str(), 0700);

    // A missing attachment file fails the write, and the hidden file goes too.
    Message missing;
    missing.from = "camera@example.org";
    // Naming a missing file raises nothing at this point; the failure has to come out of
    // composeToFile.
    missing.attachments.push_back(
        Attachment::fromFile(foundation::joinPath(home.path(), "nope.mov"), "video/quicktime", "Video.mov"));
    std::string other = foundation::joinPath(home.path(), "out");
    ASSERT_TRUE(foundation::createDirectory(other).has_value());
    EXPECT_FALSE(mail::composeToFile(missing, mail::newMessageId(), foundation::joinPath(other, "m.eml")).has_value());
    EXPECT_TRUE(foundation::listDirectory(other).value().empty());

    // A full disk: the file-size limit stops the write part-way, as a full file system would.
    Message large;
    large.from = "camera@example.org";
    large.attachments.push_back(Attachment::fromBytes(someBytes(200000, 6), "image/jpeg", "Photo.jpg"));
    // By default SIGXFSZ ends the process. With the signal ignored, the write that crosses the
    // limit fails with an error instead, which the composer can report.
    auto previousSignal = ::signal(SIGXFSZ, SIG_IGN);
    rlimit previous {};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit small = previous;
    // Lowering the soft limit alone lets it be raised again without privileges. 200000 bytes
    // become over 266000 characters of base64, far past 16384. The limit holds for the whole
    // process, so it is lifted before the expectations below, whose output might go to a file too.
    small.rlim_cur = 16384;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto full = mail::composeToFile(large, mail::newMessageId(), foundation::joinPath(other, "full.eml"));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previousSignal);
    EXPECT_FALSE(full.has_value());
    EXPECT_TRUE(foundation::listDirectory(other).value().empty());
}

TEST_F(MessageTest, TheBufferIsReusedAndHoldsTheSameMessage)
{
    Message message;
    message.from = "camera@example.org";
    message.attachments.push_back(Attachment::fromBytes(someBytes(20000, 5), "image/jpeg", "Photo.jpg"));
    mail::MessageBuffer buffer;
    ASSERT_TRUE(mail::composeInto(message, "one", buffer).has_value());
    auto first = buffer.size();
    // Kept as a bare pointer to compare: the second compose must reuse this storage. The equal
    // size also shows that the second message replaced the first and was not added after it.
    auto const* storage = buffer.data();
    ASSERT_TRUE(mail::composeInto(message, "one", buffer).has_value());
    EXPECT_EQ(buffer.size(), first);
    EXPECT_EQ(buffer.data(), storage);
    // The bare id "one" is passed in; the angle brackets and the domain are put on by the
    // composer.
    EXPECT_NE(buffer.view().find("Message-Id: <one@quillo.local>\r\n"), std::string::npos);
}

// Attachments held as bytes are encoded by us and written past GMime's part writer: GMime, reading
// the message back and writing it again, gives the same bytes, and python3 reads every size back.
TEST_F(MessageTest, PreEncodedAttachmentsAreWrittenAsGMimeWouldWriteThem)
{
    Message message;
    message.from = "camera@example.org";
    message.to = { "anne@example.org" };
    message.subject = "Sizes";
    message.body = "text\n";
    // 0 to 3 bytes go through the base64 endings: nothing, "==", "=", no padding. 56, 57 and 58
    // lie around one full line of 76 characters, 57 * 20 ends exactly on a line end, and 100001 is
    // a long one with a partial last line.
    std::vector<std::size_t> const sizes { 0, 1, 2, 3, 56, 57, 58, 57 * 20, 100001 };
    for (std::size_t k = 0; k < sizes.size(); ++k)
        message.attachments.push_back(
            Attachment::fromBytes(someBytes(sizes[k], unsigned(k)), "image/jpeg", "P" + std::to_string(k) + ".jpg"));
    mail::MessageBuffer buffer;
    ASSERT_TRUE(mail::composeInto(message, "sizes", buffer).has_value());
    std::string const composed(buffer.view());

    GMimeStream* in = g_mime_stream_mem_new_with_buffer(composed.data(), composed.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(in);
    GMimeMessage* reread = g_mime_parser_construct_message(parser, nullptr);
    ASSERT_NE(reread, nullptr);
    GMimeStream* out = g_mime_stream_mem_new();
    GMimeFormatOptions* options = g_mime_format_options_new();
    // GMime writes plain LF by default on Unix, so without this the comparison would differ at
    // every line.
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    g_mime_format_options_set_param_encoding_method(options, GMIME_PARAM_ENCODING_METHOD_RFC2231);
    ASSERT_GT(g_mime_object_write_to_stream(GMIME_OBJECT(reread), options, out), 0);
    // The array belongs to the stream, so it has to be compared before out is released.
    GByteArray* rewritten = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(rewritten->data), rewritten->len), composed);
    g_mime_format_options_free(options);
    g_object_unref(out);
    g_object_unref(reread);
    g_object_unref(parser);
    g_object_unref(in);

    std::string const path = foundation::joinPath(home.path(), "sizes.eml");
    ASSERT_TRUE(foundation::writeFile(path, std::string_view(composed)).has_value());
    auto parsed = parseWithPython(path, home.path());
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_EQ(parsed.parts.size(), sizes.size() + 1);
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        SCOPED_TRACE(sizes[k]);
        EXPECT_EQ(parsed.parts[k + 1].fileName, "P" + std::to_string(k) + ".jpg");
        // The index serves as the seed, so the expected bytes are made again here. Part 0 is the
        // text body, hence k + 1.
        EXPECT_EQ(parsed.parts[k + 1].bytes, asString(someBytes(sizes[k], unsigned(k))));
    }
}

} // namespace
