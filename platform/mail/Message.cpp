/*
 * Turns a Message into MIME text and writes it to memory or to a file. composeInto and
 * composeToFile both have buildMessage make a tree of GMime objects, which writeMessage then
 * serialises; they differ in the stream and in the steps around the write. The envelope functions
 * and validate use the same parseMailbox as buildMessage, so they agree on which addresses are
 * acceptable. Attachments held as bytes are encoded during the build and leave through
 * EncodedPart, while file attachments are opened during the build and encoded by GMime during the
 * write. Parents hold their own references, so local ones are dropped after attaching.
 */
#include "platform/mail/Message.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <unistd.h>

#include <gmime/gmime.h>

#include "platform/foundation/Files.h"
#include "platform/mail/Base64.h"

namespace mail {

using foundation::Error;
using foundation::Result;

// Copies of an Attachment share one of these through a shared_ptr, so the array is released when
// the last copy goes.
class AttachmentContent {
public:
    // Exactly one of the two: bytes held in a GByteArray (never copied again), or a file path.
    GByteArray* bytes = nullptr;
    std::string path;

    // The array is null for a file attachment, and g_byte_array_unref must not be given null.
    ~AttachmentContent()
    {
        if (bytes)
            g_byte_array_unref(bytes);
    }
};

namespace {

// Called by parseMailbox as well as buildMessage, because validate and the envelope functions
// reach GMime without building a message. Concurrent first callers wait until the one
// initialisation has finished.
void initialiseGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

Error mailError(std::string message) { return Error::make("mail", 1, std::move(message)); }

// Adopts the reference it is given without adding one, and gives it back at the end of the scope.
// Null is allowed and ignored.
template <typename T>
struct GObjectRef {
    T* object = nullptr;
    explicit GObjectRef(T* o)
        : object(o)
    {
    }
    ~GObjectRef()
    {
        if (object)
            g_object_unref(object);
    }
    // A copy would drop the same single reference a second time.
    GObjectRef(GObjectRef const&) = delete;
    GObjectRef& operator=(GObjectRef const&) = delete;
    T* get() const { return object; }
};

bool hasLineBreakOrNul(std::string_view text)
{
    // The length of 3 is spelled out because a view made from the literal alone would end at the
    // NUL and search only for CR and LF.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool isAscii(std::string_view text)
{
    // Read as unsigned char: where char is signed, bytes from 0x80 up are negative and would never
    // compare as >= 0x80.
    for (unsigned char c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

// A header text on one line: every control character (line breaks above all) becomes a space.
std::string oneLine(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        // Without the cast, the bytes of a UTF-8 letter could be negative, fall below 0x20 and be
        // blanked. A CRLF becomes two spaces, one for each character.
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            c = ' ';
    }
    return out;
}

// The name is empty when the typed address had none; the address is the bare form, so "Ann <a@b>"
// gives "Ann" and "a@b".
struct ParsedMailbox {
    std::string name;
    std::string address;
};

// One mailbox from a typed address; anything a header could be broken by is refused.
Result<ParsedMailbox> parseMailbox(std::string const& text, char const* role)
{
    // Checked before parsing, since c_str() hands GMime only the text up to the first NUL and the
    // rest would be dropped unnoticed.
    if (hasLineBreakOrNul(text))
        return mailError(std::string("the ") + role + " address holds a line break");
    initialiseGMime();
    InternetAddressList* list = internet_address_list_parse(nullptr, text.c_str());
    if (!list)
        return mailError(std::string("the ") + role + " address \"" + text + "\" is not an address");
    // The list owns the addresses in it, so the guard must outlive each use of address, mailbox
    // and name below; the result holds copies.
    GObjectRef<InternetAddressList> guard(list);
    // "a@b, c@d" parses well but has length 2, so it is refused here; each entry of Message::to
    // has to be one mailbox.
    if (internet_address_list_length(list) != 1)
        return mailError(std::string("the ") + role + " address \"" + text + "\" is not one address");
    InternetAddress* address = internet_address_list_get_address(list, 0);
    if (!INTERNET_ADDRESS_IS_MAILBOX(address))
        return mailError(std::string("the ") + role + " address \"" + text + "\" is a group");
    char const* mailbox = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
    std::string addr = mailbox ? mailbox : "";
    // The parser is lenient, so the form is checked again: something must stand on both sides of
    // the first '@'. "@b" fails with at == 0, and "a@" fails because at + 1 equals the size, 2.
    auto at = addr.find('@');
    if (addr.empty() || at == 0 || at == std::string::npos || at + 1 == addr.size() || !isAscii(addr)
        || addr.find_first_of(" <>\"") != std::string::npos)
        return mailError(std::string("the ") + role + " address \"" + text + "\" is not an address");
    char const* name = internet_address_get_name(address);
    return ParsedMailbox { name ? name : "", addr };
}

// Replaces both kinds of path separator, so "a/b\c.txt" becomes "a_b_c.txt" and the name cannot
// point into another directory. An empty name becomes "attachment".
std::string safeFileName(std::string_view name)
{
    std::string out = oneLine(name);
    for (char& c : out) {
        if (c == '/' || c == '\\')
            c = '_';
    }
    return out.empty() ? std::string("attachment") : out;
}

// Content types come from this program, but a malformed one falls back to bytes.
GMimeContentType* contentTypeFor(std::string const& mimeType)
{
    // Splits at the first slash: "image/jpeg" gives "image" and "jpeg". "image/" has nothing after
    // it and falls back, and so does a type with parameters, because of its ';' or space. The
    // caller owns the returned object.
    auto slash = mimeType.find('/');
    bool plain = slash != std::string::npos && slash > 0 && slash + 1 < mimeType.size() && !hasLineBreakOrNul(mimeType)
        && mimeType.find_first_of(" ;\"") == std::string::npos && isAscii(mimeType);
    if (!plain)
        return g_mime_content_type_new("application", "octet-stream");
    return g_mime_content_type_new(mimeType.substr(0, slash).c_str(), mimeType.substr(slash + 1).c_str());
}

// GMime leaves a plain token unquoted; a quoted file name is what every reader takes. Names that
// need RFC 2231 keep GMime's encoding.
void quotePlainFileName(GMimeObject* part, std::string const& fileName)
{
    // Quotes and backslashes would need escaping inside the quoted string, and other bytes need an
    // encoding, so for these names both headers stay as GMime made them.
    for (char c : fileName) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7f || c == '"' || c == '\\')
            return;
    }
    // Has to run after the content type and file name are set, because it replaces the values
    // GMime derived from them. The raw values carry their own leading space and final newline, and
    // hold no parameter besides the name.
    GMimeHeaderList* headers = g_mime_object_get_header_list(part);
    if (GMimeHeader* type = g_mime_header_list_get_header(headers, "Content-Type")) {
        std::string mime = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(part));
        g_mime_header_set_raw_value(type, (" " + mime + "; name=\"" + fileName + "\"\n").c_str());
    }
    if (GMimeHeader* disposition = g_mime_header_list_get_header(headers, "Content-Disposition"))
        g_mime_header_set_raw_value(disposition, (" attachment; filename=\"" + fileName + "\"\n").c_str());
}

// A base64 part whose content is encoded already, CRLF line ends included. GMime passes every
// part's content through its new-line filter byte by byte, slower than the encoding itself; this
// part writes its headers as GMime does and then the content as it stands.
struct EncodedPart {
    // The parent instance has to come first: GObject treats a pointer to the object as a pointer
    // to its parent type, and encodedPartWrite casts back the same way.
    GMimePart parent;
    GByteArray* encoded; // borrowed: owned by the content's stream
};

struct EncodedPartClass {
    GMimePartClass parent_class;
};

GType encodedPartType();

// Stands in for GMime's write method and keeps its contract: the number of bytes written, or -1 on
// failure. With contentOnly set, neither the headers nor the blank line is written.
ssize_t encodedPartWrite(GMimeObject* object, GMimeFormatOptions* options, gboolean contentOnly, GMimeStream* stream)
{
    auto* part = reinterpret_cast<EncodedPart*>(object);
    ssize_t total = 0;
    if (!contentOnly) {
        ssize_t headers = g_mime_header_list_write_to_stream(object->headers, options, stream);
        if (headers < 0)
            return -1;
        // The blank line that ends the headers uses the same newline format as the headers
        // themselves.
        char const* newline = g_mime_format_options_get_newline(options);
        ssize_t blank = g_mime_stream_write_string(stream, newline);
        if (blank < 0)
            return -1;
        total += headers + blank;
    }
    if (part->encoded && part->encoded->len > 0) {
        ssize_t body = g_mime_stream_write(stream, reinterpret_cast<char const*>(part->encoded->data), part->encoded->len);
        // A short write counts as a failure too, since a cut base64 body would otherwise pass as
        // complete.
        if (body < 0 || std::size_t(body) != part->encoded->len)
            return -1;
        total += body;
    }
    return total;
}

// Only the write method is replaced; the part's other behaviour is inherited from GMimePart.
void encodedPartClassInit(gpointer klass, gpointer) { GMIME_OBJECT_CLASS(klass)->write_to_stream = encodedPartWrite; }

GType encodedPartType()
{
    // A GType name can be registered once per process, so the static keeps the first result and
    // makes concurrent first calls wait for it.
    static GType const type = [] {
        GTypeInfo info {};
        info.class_size = sizeof(EncodedPartClass);
        info.class_init = encodedPartClassInit;
        info.instance_size = sizeof(EncodedPart);
        return g_type_register_static(GMIME_TYPE_PART, "QuilloEncodedPart", &info, GTypeFlags(0));
    }();
    return type;
}

// On success the caller owns the one reference to the message and must drop it. The sender is
// parsed before the message exists, so that error returns directly; later errors go through fail.
Result<GMimeMessage*> buildMessage(Message const& message, std::string const& id)
{
    initialiseGMime();
    auto sender = parseMailbox(message.from, "sender");
    if (!sender.has_value())
        return sender.release_error();

    GMimeMessage* mime = g_mime_message_new(TRUE);
    // Dropping the message also releases the multipart and the parts attached to it so far.
    auto fail = [&](Error error) -> Result<GMimeMessage*> {
        g_object_unref(mime);
        return error;
    };

    g_mime_message_add_mailbox(mime, GMIME_ADDRESS_TYPE_FROM, sender.value().name.c_str(), sender.value().address.c_str());
    for (auto const& to : message.to) {
        auto recipient = parseMailbox(to, "recipient");
        if (!recipient.has_value())
            return fail(recipient.release_error());
        g_mime_message_add_mailbox(mime, GMIME_ADDRESS_TYPE_TO, recipient.value().name.c_str(),
            recipient.value().address.c_str());
    }

    GDateTime* now = g_date_time_new_now_local();
    g_mime_message_set_date(mime, now);
    g_date_time_unref(now);
    // The id becomes the left side of the Message-ID, so it must be made of characters allowed
    // there, such as the digits, dots and hex of newMessageId.
    std::string messageId = id + "@quillo.local";
    g_mime_message_set_message_id(mime, messageId.c_str());
    g_mime_message_set_subject(mime, oneLine(message.subject).c_str(), "utf-8");
    g_mime_object_set_header(GMIME_OBJECT(mime), "MIME-Version", "1.0", nullptr);

    GMimeMultipart* mixed = g_mime_multipart_new_with_subtype("mixed");
    g_mime_message_set_mime_part(mime, GMIME_OBJECT(mixed));
    // The message now holds its own reference, which keeps the mixed pointer usable for the
    // additions below.
    g_object_unref(mixed);

    // Quoted-printable escapes every "=", so GMime's "=-" boundaries cannot occur in the text; base64 has no "-".
    GMimeTextPart* text = g_mime_text_part_new_with_subtype("plain");
    g_mime_text_part_set_text(text, message.body.c_str());
    g_mime_text_part_set_charset(text, "utf-8");
    g_mime_part_set_content_encoding(GMIME_PART(text), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    g_mime_multipart_add(mixed, GMIME_OBJECT(text));
    g_object_unref(text);

    for (auto const& attachment : message.attachments) {
        // Refused here, although Attachment::bytes answers an empty vector for the same case.
        if (!attachment.content)
            return fail(mailError("the attachment \"" + attachment.fileName + "\" has no content"));
        GMimeStream* stream = nullptr;
        GMimeContentEncoding streamEncoding = GMIME_CONTENT_ENCODING_DEFAULT;
        GByteArray* encoded = nullptr;
        if (GByteArray* bytes = attachment.content->bytes) {
            // Encoded here, lines and CRLF included: GMime's own base64 encoder is several times slower.
            std::size_t const size = base64MimeEncodedSize(bytes->len);
            // A GByteArray counts its length in a guint, so the encoded size has to fit, not just
            // the raw one. Base64 turns 3 bytes into 4, so 3.3 GB of data needs over 4.4 GB and is
            // refused.
            if (size > G_MAXUINT)
                return fail(mailError("the attachment \"" + attachment.fileName + "\" is too large"));
            encoded = g_byte_array_sized_new(static_cast<guint>(size));
            g_byte_array_set_size(encoded, static_cast<guint>(size));
            base64MimeEncode(bytes->data, bytes->len, reinterpret_cast<char*>(encoded->data));
            stream = g_mime_stream_mem_new_with_byte_array(encoded); // owns it
            streamEncoding = GMIME_CONTENT_ENCODING_BASE64;
        } else {
            GError* error = nullptr;
            // Opening now makes a missing or unreadable file fail the build, before any output
            // exists. The content is read later, while the message is written.
            stream = g_mime_stream_fs_open(attachment.content->path.c_str(), O_RDONLY, 0, &error);
            if (!stream) {
                std::string why = error ? error->message : "cannot open";
                if (error)
                    g_error_free(error);
                return fail(mailError("cannot read the attachment " + attachment.content->path + ": " + why));
            }
        }
        GMimePart* part = encoded ? GMIME_PART(g_object_new(encodedPartType(), nullptr)) : g_mime_part_new();
        // The pointer is borrowed from the stream, which the part keeps alive through its data
        // wrapper; replacing the part's content would leave it dangling.
        if (encoded)
            reinterpret_cast<EncodedPart*>(part)->encoded = encoded;
        GMimeContentType* type = contentTypeFor(attachment.mimeType);
        g_mime_object_set_content_type(GMIME_OBJECT(part), type);
        g_object_unref(type);
        // The stream's encoding tells GMime what the bytes already are: base64 for encoded
        // content, raw for a file.
        GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(stream, streamEncoding);
        g_object_unref(stream);
        g_mime_part_set_content(part, wrapper);
        g_object_unref(wrapper);
        // This is the encoding the part is sent in, and it is base64 in both cases. For a file,
        // GMime encodes on the way out because the wrapper's stream is raw.
        g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
        std::string fileName = safeFileName(attachment.fileName);
        g_mime_part_set_filename(part, fileName.c_str());
        quotePlainFileName(GMIME_OBJECT(part), fileName);
        g_mime_multipart_add(mixed, GMIME_OBJECT(part));
        g_object_unref(part);
    }
    return mime;
}

// The caller frees the returned options.
GMimeFormatOptions* crlfOptions()
{
    GMimeFormatOptions* options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    g_mime_format_options_set_param_encoding_method(options, GMIME_PARAM_ENCODING_METHOD_RFC2231);
    return options;
}

// The name in where serves only the error text. After a failure the stream may already hold part
// of the message, so cleaning up is left to the caller.
Result<void> writeMessage(GMimeMessage* mime, GMimeStream* out, std::string const& where)
{
    GMimeFormatOptions* options = crlfOptions();
    gint64 written = g_mime_object_write_to_stream(GMIME_OBJECT(mime), options, out);
    g_mime_format_options_free(options);
    if (written < 0 || g_mime_stream_flush(out) != 0)
        return Error::make("posix", errno, "cannot write the message to " + where + ": " + std::strerror(errno));
    return {};
}

} // namespace

Attachment Attachment::fromBytes(std::vector<std::uint8_t> bytes, std::string mimeType, std::string fileName)
{
    auto content = std::make_shared<AttachmentContent>();
    content->bytes = g_byte_array_sized_new(static_cast<guint>(bytes.size()));
    g_byte_array_append(content->bytes, bytes.data(), static_cast<guint>(bytes.size()));
    return Attachment { std::move(content), std::move(mimeType), std::move(fileName) };
}

Attachment Attachment::fromFile(std::string path, std::string mimeType, std::string fileName)
{
    auto content = std::make_shared<AttachmentContent>();
    content->path = std::move(path);
    return Attachment { std::move(content), std::move(mimeType), std::move(fileName) };
}

Result<std::vector<std::uint8_t>> Attachment::bytes() const
{
    // An Attachment without content reads as empty rather than as an error.
    if (!content)
        return std::vector<std::uint8_t> {};
    if (content->bytes)
        return std::vector<std::uint8_t>(content->bytes->data, content->bytes->data + content->bytes->len);
    auto read = foundation::readFile(content->path);
    if (!read.has_value())
        return read.release_error();
    return std::vector<std::uint8_t>(read.value().begin(), read.value().end());
}

// Stops at the first address that fails. An empty recipient list passes; sendMessage is what
// refuses to send without recipients.
Result<void> validate(Message const& message)
{
    if (auto sender = parseMailbox(message.from, "sender"); !sender.has_value())
        return sender.release_error();
    for (auto const& to : message.to) {
        if (auto recipient = parseMailbox(to, "recipient"); !recipient.has_value())
            return recipient.release_error();
    }
    return {};
}

Result<std::vector<std::string>> envelopeRecipients(Message const& message)
{
    // Order and duplicates are kept, one result for each entry of message.to. One bad address
    // fails the whole call.
    std::vector<std::string> out;
    for (auto const& to : message.to) {
        auto recipient = parseMailbox(to, "recipient");
        if (!recipient.has_value())
            return recipient.release_error();
        out.push_back(recipient.value().address);
    }
    return out;
}

Result<std::string> envelopeSender(Message const& message)
{
    auto sender = parseMailbox(message.from, "sender");
    if (!sender.has_value())
        return sender.release_error();
    return sender.value().address;
}

std::string newMessageId()
{
    static std::atomic<unsigned> counter { 0 };
    static std::mt19937_64 random { std::random_device {}() };
    static std::mutex randomLock;
    std::uint64_t bits;
    {
        // The generator changes its state with each draw and is not thread-safe, hence the lock;
        // the counter is atomic and needs none.
        std::lock_guard lock(randomLock);
        bits = random();
    }
    auto micros
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The longest text is 20 + 11 + 10 + 16 characters plus 3 dots, 60 in all, so it fits with its
    // NUL. The counter separates calls that fall in the same microsecond.
    char text[96];
    std::snprintf(text, sizeof text, "%lld.%d.%u.%016llx", static_cast<long long>(micros), static_cast<int>(getpid()),
        counter.fetch_add(1), static_cast<unsigned long long>(bits));
    return text;
}

MessageBuffer::MessageBuffer()
    : m_array(g_byte_array_new())
{
}

MessageBuffer::~MessageBuffer() { g_byte_array_unref(static_cast<GByteArray*>(m_array)); }

// Valid until the next composeInto on this buffer, which may move the storage as it grows.
std::uint8_t const* MessageBuffer::data() const { return static_cast<GByteArray*>(m_array)->data; }

std::size_t MessageBuffer::size() const { return static_cast<GByteArray*>(m_array)->len; }

Result<void> composeInto(Message const& message, std::string const& id, MessageBuffer& buffer)
{
    // Built before the buffer is touched, so a message that cannot be built leaves the previous
    // contents in place.
    auto built = buildMessage(message, id);
    if (!built.has_value())
        return built.release_error();
    GObjectRef<GMimeMessage> mime(built.value());
    auto* array = static_cast<GByteArray*>(buffer.nativeArray());
    // Size 0 keeps the allocation. Without this step, a shorter message would be followed by the
    // tail of the longer one before it.
    g_byte_array_set_size(array, 0);
    GObjectRef<GMimeStream> out(g_mime_stream_mem_new_with_byte_array(array));
    // A memory stream owns its array by default and would free it with itself, leaving the buffer
    // with a dangling pointer.
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(out.get()), FALSE);
    return writeMessage(mime.get(), out.get(), "memory");
}

Result<void> composeToFile(Message const& message, std::string const& id, std::string const& path)
{
    auto built = buildMessage(message, id);
    if (!built.has_value())
        return built.release_error();
    GObjectRef<GMimeMessage> mime(built.value());

    // "/out/m1.eml" is written as "/out/.m1.eml.part". Staying in the same directory keeps both
    // names on one file system, which rename needs.
    std::string hidden = foundation::joinPath(foundation::deletingLastPathComponent(path),
        "." + foundation::lastPathComponent(path) + ".part");
    // O_EXCL makes the call fail if the hidden name exists, so two writers cannot mix their
    // output; that existing file is left alone. Mode 0600 limits the message to its owner.
    int fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return Error::make("posix", errno, "cannot create " + hidden + ": " + std::strerror(errno));
    Result<void> written;
    {
        GObjectRef<GMimeStream> out(g_mime_stream_fs_new(fd));
        // The descriptor has to survive the stream, which ends with this block, because fsync and
        // close still need it.
        g_mime_stream_fs_set_owner(GMIME_STREAM_FS(out.get()), FALSE);
        written = writeMessage(mime.get(), out.get(), hidden);
    }
    // Flushed before the rename, so that the final name does not come to stand for data that has
    // not reached the disk.
    if (written.has_value() && ::fsync(fd) != 0)
        written = Error::make("posix", errno, "cannot flush " + hidden + ": " + std::strerror(errno));
    // Closed whatever happened before, but an earlier error is kept because it names the first
    // cause.
    if (::close(fd) != 0 && written.has_value())
        written = Error::make("posix", errno, "cannot close " + hidden + ": " + std::strerror(errno));
    if (written.has_value() && ::rename(hidden.c_str(), path.c_str()) != 0)
        written = Error::make("posix", errno, "cannot rename " + hidden + " to " + path + ": " + std::strerror(errno));
    if (!written.has_value())
        ::unlink(hidden.c_str());
    return written;
}

} // namespace mail
