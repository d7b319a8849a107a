// GMime is opened when a message is first composed or read, not at process start: with its
// signing libraries it is several shared objects that every launch relocated for nothing. Each
// function the project calls is defined here with GMime's prototype (the header checks it) and
// forwards to the library's symbol, looked up once. A library that cannot be opened makes the
// calls fail (a null object, -1, an invalid type), with the reason logged once.
#include <gmime/gmime.h>

#include "platform/foundation/LazyLibrary.h"

namespace {

// The soname fixes the binary interface the forwarders below rely on. Their pointer types come
// from the GMime header this is compiled with, and the cast to them checks nothing at run time, so
// header and soname have to change together when moving to another major release.
constexpr char const* kSoname = "libgmime-3.0.so.0";

// The one place where the forwarders get their addresses. The result is untyped: the macro casts
// it to the type built from the forwarder's own parameter list. A null result is the only sign of
// failure that reaches the forwarder, which then returns its failure value without knowing the
// cause.
void* symbol(char const* name)
{
    // Being local, the object is constructed on the first call of any forwarder rather than during
    // static initialisation, and C++ makes that construction happen once even when two threads
    // arrive together. All the forwarders share it, so they draw on a single library object.
    // Moving it to namespace scope would construct it at every launch.
    static foundation::LazyLibrary library(kSoname, "mail");
    // This runs while a forwarder initialises its static pointer, so the answer for a name is kept
    // for the life of the process. After a null there is no second try: that forwarder goes on
    // returning its failure value.
    return library.symbol(name);
}

} // namespace

// Defines one forwarder. `params` and `args` bring their own parentheses, which keeps their commas
// from splitting the macro's arguments and lets `params` serve both as the signature and in the
// pointer type. `#name` makes the looked-up string from the defined name, so the two cannot drift
// apart. `return function args` also compiles for a void result, as C++ lets a void function
// return a void expression; on failure such a forwarder passes QUILLO_NOTHING, which leaves a bare
// `return ;`. For g_mime_stream_flush the last step reads `return function (stream)`, or `return
// -1` when the pointer is null.
#define QUILLO_FORWARD(result, name, params, args, failure)                                                                      \
    extern "C" result name params                                                                                                \
    {                                                                                                                            \
        using Function = result(*) params;                                                                                       \
        static Function const function = reinterpret_cast<Function>(symbol(#name));                                              \
        if (!function)                                                                                                           \
            return failure;                                                                                                      \
        return function args;                                                                                                    \
    }

#define QUILLO_NOTHING

// The failure value follows the result type: null for pointers, -1 for counts and lengths,
// G_TYPE_INVALID for type ids, nothing for void. Callers therefore cannot see a void call fail;
// after g_mime_init without a library, the first sign is a null from a later constructor. A length
// of -1 ends a signed `i < length` loop at once, but turns huge if converted to an unsigned type.
// The _get_type functions are needed because GObject's cast and check macros call them.
// g_mime_init is forwarded like the rest and not called by symbol(), so initialising stays with
// the callers.
QUILLO_FORWARD(char*, g_mime_content_type_get_mime_type, (GMimeContentType * content_type), (content_type), nullptr)
QUILLO_FORWARD(GMimeContentType*, g_mime_content_type_new, (const char* type, const char* subtype), (type, subtype), nullptr)
QUILLO_FORWARD(GMimeDataWrapper*, g_mime_data_wrapper_new_with_stream, (GMimeStream * stream, GMimeContentEncoding encoding),
    (stream, encoding), nullptr)
QUILLO_FORWARD(void, g_mime_format_options_free, (GMimeFormatOptions * options), (options), QUILLO_NOTHING)
QUILLO_FORWARD(const char*, g_mime_format_options_get_newline, (GMimeFormatOptions * options), (options), nullptr)
QUILLO_FORWARD(GMimeFormatOptions*, g_mime_format_options_new, (void), (), nullptr)
QUILLO_FORWARD(void, g_mime_format_options_set_newline_format, (GMimeFormatOptions * options, GMimeNewLineFormat newline),
    (options, newline), QUILLO_NOTHING)
QUILLO_FORWARD(void, g_mime_format_options_set_param_encoding_method,
    (GMimeFormatOptions * options, GMimeParamEncodingMethod method), (options, method), QUILLO_NOTHING)
QUILLO_FORWARD(GMimeHeader*, g_mime_header_list_get_header, (GMimeHeaderList * headers, const char* name), (headers, name),
    nullptr)
QUILLO_FORWARD(ssize_t, g_mime_header_list_write_to_stream,
    (GMimeHeaderList * headers, GMimeFormatOptions* options, GMimeStream* stream), (headers, options, stream), -1)
QUILLO_FORWARD(void, g_mime_header_set_raw_value, (GMimeHeader * header, const char* raw_value), (header, raw_value),
    QUILLO_NOTHING)
QUILLO_FORWARD(void, g_mime_init, (void), (), QUILLO_NOTHING)
QUILLO_FORWARD(void, g_mime_message_add_mailbox,
    (GMimeMessage * message, GMimeAddressType type, const char* name, const char* addr), (message, type, name, addr),
    QUILLO_NOTHING)
QUILLO_FORWARD(GMimeMessage*, g_mime_message_new, (gboolean pretty_headers), (pretty_headers), nullptr)
QUILLO_FORWARD(void, g_mime_message_set_date, (GMimeMessage * message, GDateTime* date), (message, date), QUILLO_NOTHING)
QUILLO_FORWARD(void, g_mime_message_set_message_id, (GMimeMessage * message, const char* message_id), (message, message_id),
    QUILLO_NOTHING)
QUILLO_FORWARD(void, g_mime_message_set_mime_part, (GMimeMessage * message, GMimeObject* mime_part), (message, mime_part),
    QUILLO_NOTHING)
QUILLO_FORWARD(void, g_mime_message_set_subject, (GMimeMessage * message, const char* subject, const char* charset),
    (message, subject, charset), QUILLO_NOTHING)
QUILLO_FORWARD(void, g_mime_multipart_add, (GMimeMultipart * multipart, GMimeObject* part), (multipart, part), QUILLO_NOTHING)
QUILLO_FORWARD(GMimeMultipart*, g_mime_multipart_new_with_subtype, (const char* subtype), (subtype), nullptr)
QUILLO_FORWARD(GMimeContentType*, g_mime_object_get_content_type, (GMimeObject * object), (object), nullptr)
QUILLO_FORWARD(GMimeHeaderList*, g_mime_object_get_header_list, (GMimeObject * object), (object), nullptr)
QUILLO_FORWARD(GType, g_mime_object_get_type, (void), (), G_TYPE_INVALID)
QUILLO_FORWARD(void, g_mime_object_set_content_type, (GMimeObject * object, GMimeContentType* content_type),
    (object, content_type), QUILLO_NOTHING)
QUILLO_FORWARD(void, g_mime_object_set_header, (GMimeObject * object, const char* header, const char* value, const char* charset),
    (object, header, value, charset), QUILLO_NOTHING)
QUILLO_FORWARD(ssize_t, g_mime_object_write_to_stream, (GMimeObject * object, GMimeFormatOptions* options, GMimeStream* stream),
    (object, options, stream), -1)
QUILLO_FORWARD(GMimeMessage*, g_mime_parser_construct_message, (GMimeParser * parser, GMimeParserOptions* options),
    (parser, options), nullptr)
QUILLO_FORWARD(GMimeParser*, g_mime_parser_new_with_stream, (GMimeStream * stream), (stream), nullptr)
QUILLO_FORWARD(GType, g_mime_part_get_type, (void), (), G_TYPE_INVALID)
QUILLO_FORWARD(GMimePart*, g_mime_part_new, (void), (), nullptr)
QUILLO_FORWARD(void, g_mime_part_set_content, (GMimePart * mime_part, GMimeDataWrapper* content), (mime_part, content),
    QUILLO_NOTHING)
QUILLO_FORWARD(void, g_mime_part_set_content_encoding, (GMimePart * mime_part, GMimeContentEncoding encoding),
    (mime_part, encoding), QUILLO_NOTHING)
QUILLO_FORWARD(void, g_mime_part_set_filename, (GMimePart * mime_part, const char* filename), (mime_part, filename),
    QUILLO_NOTHING)
QUILLO_FORWARD(int, g_mime_stream_flush, (GMimeStream * stream), (stream), -1)
QUILLO_FORWARD(GType, g_mime_stream_fs_get_type, (void), (), G_TYPE_INVALID)
QUILLO_FORWARD(GMimeStream*, g_mime_stream_fs_new, (int fd), (fd), nullptr)
QUILLO_FORWARD(GMimeStream*, g_mime_stream_fs_open, (const char* path, int flags, int mode, GError** err),
    (path, flags, mode, err), nullptr)
QUILLO_FORWARD(void, g_mime_stream_fs_set_owner, (GMimeStreamFs * stream, gboolean owner), (stream, owner), QUILLO_NOTHING)
QUILLO_FORWARD(GByteArray*, g_mime_stream_mem_get_byte_array, (GMimeStreamMem * mem), (mem), nullptr)
QUILLO_FORWARD(GType, g_mime_stream_mem_get_type, (void), (), G_TYPE_INVALID)
QUILLO_FORWARD(GMimeStream*, g_mime_stream_mem_new, (void), (), nullptr)
QUILLO_FORWARD(GMimeStream*, g_mime_stream_mem_new_with_buffer, (const char* buffer, size_t len), (buffer, len), nullptr)
QUILLO_FORWARD(GMimeStream*, g_mime_stream_mem_new_with_byte_array, (GByteArray * array), (array), nullptr)
QUILLO_FORWARD(void, g_mime_stream_mem_set_owner, (GMimeStreamMem * mem, gboolean owner), (mem, owner), QUILLO_NOTHING)
QUILLO_FORWARD(ssize_t, g_mime_stream_write, (GMimeStream * stream, const char* buf, size_t len), (stream, buf, len), -1)
QUILLO_FORWARD(ssize_t, g_mime_stream_write_string, (GMimeStream * stream, const char* str), (stream, str), -1)
QUILLO_FORWARD(GMimeTextPart*, g_mime_text_part_new_with_subtype, (const char* subtype), (subtype), nullptr)
QUILLO_FORWARD(void, g_mime_text_part_set_charset, (GMimeTextPart * mime_part, const char* charset), (mime_part, charset),
    QUILLO_NOTHING)
QUILLO_FORWARD(void, g_mime_text_part_set_text, (GMimeTextPart * mime_part, const char* text), (mime_part, text), QUILLO_NOTHING)
QUILLO_FORWARD(const char*, internet_address_get_name, (InternetAddress * ia), (ia), nullptr)
QUILLO_FORWARD(InternetAddress*, internet_address_list_get_address, (InternetAddressList * list, int index), (list, index),
    nullptr)
QUILLO_FORWARD(int, internet_address_list_length, (InternetAddressList * list), (list), -1)
QUILLO_FORWARD(InternetAddressList*, internet_address_list_parse, (GMimeParserOptions * options, const char* str), (options, str),
    nullptr)
QUILLO_FORWARD(const char*, internet_address_mailbox_get_addr, (InternetAddressMailbox * mailbox), (mailbox), nullptr)
QUILLO_FORWARD(GType, internet_address_mailbox_get_type, (void), (), G_TYPE_INVALID)
