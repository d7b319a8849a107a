// Mail messages: RFC 5322 text composed with GMime (encoded words, folding, multipart/mixed,
// base64 attachments, CRLF line ends), written to a file under a temporary name and renamed, or
// into a caller's reusable buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"

namespace mail {

// An attachment's content: bytes held once (moved in), or a file read while the message is written.
class AttachmentContent;

struct Attachment {
    std::shared_ptr<AttachmentContent const> content;
    std::string mimeType; // "image/jpeg"
    std::string fileName; // "Photo.jpg"

    static Attachment fromBytes(std::vector<std::uint8_t> bytes, std::string mimeType, std::string fileName);
    static Attachment fromFile(std::string path, std::string mimeType, std::string fileName);
    // The bytes an attachment carries (the file read now for a file).
    foundation::Result<std::vector<std::uint8_t>> bytes() const;
};

struct Message {
    std::string from;            // one address, "a@b" or "Name <a@b>"
    std::vector<std::string> to; // addresses as typed, each one address
    std::string subject;         // any text; line breaks become spaces
    std::string body;            // plain UTF-8 text
    std::vector<Attachment> attachments;
};

// Addresses that cannot stand in a header (line breaks, no single mailbox) are refused by name.
foundation::Result<void> validate(Message const&);

// The bare addresses (for the SMTP envelope) of the recipients.
foundation::Result<std::vector<std::string>> envelopeRecipients(Message const&);
foundation::Result<std::string> envelopeSender(Message const&);

// A new id unique in this process and across runs: time, process and random bits, safe as a file
// name and as the left side of a Message-ID.
std::string newMessageId();

// A growable byte buffer whose storage is kept from one message to the next.
class MessageBuffer {
public:
    MessageBuffer();
    ~MessageBuffer();
    MessageBuffer(MessageBuffer const&) = delete;
    MessageBuffer& operator=(MessageBuffer const&) = delete;
    std::uint8_t const* data() const;
    std::size_t size() const;
    std::string_view view() const { return { reinterpret_cast<char const*>(data()), size() }; }
    void* nativeArray() const { return m_array; } // the GByteArray

private:
    void* m_array;
};

// The message with the id's Message-ID, into the buffer (emptied first, its storage reused).
foundation::Result<void> composeInto(Message const&, std::string const& id, MessageBuffer& buffer);
// The same into `path`: written beside it under a hidden name, flushed and renamed over it; a
// failure leaves no file of either name behind.
foundation::Result<void> composeToFile(Message const&, std::string const& id, std::string const& path);

} // namespace mail
