// Sending a written message over SMTP with libcurl (smtp:// or smtps://, certificates verified).
// Blocking: call it on a worker.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Result.h"

namespace mail {

struct SmtpRequest {
    std::string url; // "smtp://host:port" or "smtps://host:port"
    std::string from;
    std::vector<std::string> recipients;
    std::string messagePath; // the outbox file, sent as it is
    long timeoutSeconds = 60;
};

// Done once the server accepted the message; otherwise the error holds the server's last reply
// (or curl's reason when there was none).
foundation::Result<void> sendMessage(SmtpRequest const&);

} // namespace mail
