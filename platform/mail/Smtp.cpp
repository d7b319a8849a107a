/*
 * Sends an already composed message file through libcurl in one blocking call. sendMessage checks
 * the request, opens the file and runs the transfer, during which curl calls readBody for the
 * content and noteReply for the server's answers. Both callbacks report through a Transfer on
 * sendMessage's stack, which is read after curl has finished to choose the error.
 */
#include "platform/mail/Smtp.h"

#include <cstdio>
#include <mutex>

#include <curl/curl.h>

namespace mail {

using foundation::Error;
using foundation::Result;

namespace {

struct Transfer {
    std::FILE* file = nullptr;
    bool readFailed = false;
    std::string lastReply;
    bool refused = false;
};

size_t readBody(char* buffer, size_t size, size_t count, void* context)
{
    auto* transfer = static_cast<Transfer*>(context);
    size_t got = std::fread(buffer, 1, size * count, transfer->file);
    // fread gives 0 both at the end and on an error. Returning 0 for an error would tell curl the
    // message is complete, and a cut message would be sent.
    if (got == 0 && std::ferror(transfer->file)) {
        transfer->readFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return got;
}

// curl also passes its own notes and outgoing data here; only incoming header lines are server
// replies. The data has no terminating NUL, so its size must be used.
int noteReply(CURL*, curl_infotype type, char* data, size_t size, void* context)
{
    if (type == CURLINFO_HEADER_IN) {
        std::string line(data, size);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        auto* transfer = static_cast<Transfer*>(context);
        // The first refusal says why; what follows it (the goodbye) does not.
        bool refusal = !line.empty() && (line[0] == '4' || line[0] == '5');
        // After "550 no such user", a closing "221 bye" changes nothing: refused is already set
        // and the 550 line stays.
        if (!line.empty() && !transfer->refused)
            transfer->lastReply = line;
        transfer->refused = transfer->refused || refusal;
    }
    return 0;
}

} // namespace

Result<void> sendMessage(SmtpRequest const& request)
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (request.url.rfind("smtp://", 0) != 0 && request.url.rfind("smtps://", 0) != 0)
        return Error::make("mail", 2, "the mail server \"" + request.url + "\" is not an smtp:// or smtps:// address");
    if (request.recipients.empty())
        return Error::make("mail", 3, "the message has no recipient");

    Transfer transfer;
    transfer.file = std::fopen(request.messagePath.c_str(), "rb");
    if (!transfer.file)
        return Error::make("posix", errno, "cannot read " + request.messagePath);

    CURL* curl = curl_easy_init();
    curl_slist* recipients = nullptr;
    for (auto const& to : request.recipients)
        recipients = curl_slist_append(recipients, to.c_str());
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, request.from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    // Upload mode is what makes curl send a mail.
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody);
    curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, request.timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request.timeoutSeconds);
    // Keeps curl from using signals for timeouts, which would disturb other threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // curl calls the debug function only in verbose mode.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, noteReply);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    CURLcode code = curl_easy_perform(curl);
    // curl does not copy the list, so it must live until the transfer is over.
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    std::fclose(transfer.file);

    // Checked first, since curl would report only that a callback aborted.
    if (transfer.readFailed)
        return Error::make("posix", EIO, "cannot read " + request.messagePath + " while sending it");
    if (code != CURLE_OK) {
        std::string why = errorText[0] ? errorText : curl_easy_strerror(code);
        if (!transfer.lastReply.empty())
            why += " (" + transfer.lastReply + ")";
        return Error::make("smtp", static_cast<int>(code), "the mail server refused the message: " + why);
    }
    return {};
}

} // namespace mail
