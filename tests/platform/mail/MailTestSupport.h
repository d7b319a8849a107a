// Mail test helpers: the written message read back by python3's email package (default policy),
// an independent parser, through a small script the test writes.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/Files.h"

namespace testing_support::mail {

// Runs a written .eml file through Python and turns the script's line-based report into a
// ParsedMessage that a test can compare field by field. parseWithPython puts the script in the
// scratch folder, starts it through a pipe, collects the whole output, then splits it into lines
// and fields; unhex restores the values sent as hex. A failure to start or a non-zero exit returns
// early with just the error set, so a test checks ok before it relies on the rest.
struct ParsedPart {
    std::string contentType;
    std::string fileName;
    std::string disposition;
    std::string bytes;
};

struct ParsedMessage {
    bool ok = false;
    std::string error;
    std::map<std::string, std::vector<std::string>> headers; // by lower-case name
    std::string contentType;
    std::vector<ParsedPart> parts; // the leaves in order
    std::string header(std::string const& name) const
    {
        // The match is exact, so the name must be given in lower case. A missing header and an
        // empty one both give an empty string; headerCount tells them apart.
        auto found = headers.find(name);
        return found == headers.end() || found->second.empty() ? std::string() : found->second.front();
    }
    std::size_t headerCount(std::string const& name) const
    {
        auto found = headers.find(name);
        return found == headers.end() ? 0 : found->second.size();
    }
};

inline std::string unhex(std::string const& hex)
{
    std::string out;
    // Stepping by pairs stops before a lone last digit: "4a6" gives the single byte 0x4a.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Each output line: "H name hex(value)", "T type", "P type hex(filename) disposition hex(bytes)",
// everything hex so that no byte breaks the line structure.
inline ParsedMessage parseWithPython(std::string const& emlPath, std::string const& scratch)
{
    // Multipart containers are skipped, which leaves the leaves. "-" marks an empty name or empty
    // data; it cannot be mistaken for a value, as hex has no dash.
    static char const* script = R"PY(
import sys, email
from email import policy
with open(sys.argv[1], 'rb') as f:
    msg = email.message_from_binary_file(f, policy=policy.default)
for k, v in msg.items():
    print('H', k.lower(), str(v).encode('utf-8').hex())
print('T', msg.get_content_type())
for part in msg.walk():
    if part.is_multipart():
        continue
    name = part.get_filename() or ''
    disp = part.get_content_disposition() or 'none'
    data = part.get_payload(decode=True) or b''
    print('P', part.get_content_type(), name.encode('utf-8').hex() or '-', disp, data.hex() or '-')
for d in msg.defects:
    print('D', type(d).__name__)
)PY";
    ParsedMessage parsed;
    std::string scriptPath = foundation::joinPath(scratch, "parse_mail.py");
    (void)foundation::writeFile(scriptPath, std::string_view(script));
    // The single quotes keep a path with spaces one argument. The pipe carries standard output
    // alone, so a Python traceback shows up on the test program's own standard error, not in
    // parsed.error.
    std::string command = "python3 '" + scriptPath + "' '" + emlPath + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        parsed.error = "cannot run python3";
        return parsed;
    }
    std::string output;
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, got);
    int status = ::pclose(pipe);
    if (status != 0) {
        parsed.error = "python3 failed: " + output;
        return parsed;
    }
    std::size_t start = 0;
    while (start < output.size()) {
        auto end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> fields;
        std::size_t from = 0;
        while (true) {
            auto space = line.find(' ', from);
            // An empty last field still counts: "H subject " splits into "H", "subject" and "", so
            // an empty header passes the size check below and is recorded.
            fields.push_back(line.substr(from, space == std::string::npos ? std::string::npos : space - from));
            if (space == std::string::npos)
                break;
            from = space + 1;
        }
        if (fields[0] == "H" && fields.size() == 3)
            parsed.headers[fields[1]].push_back(unhex(fields[2]));
        else if (fields[0] == "T" && fields.size() == 2)
            parsed.contentType = fields[1];
        else if (fields[0] == "P" && fields.size() == 5)
            parsed.parts.push_back(
                { fields[1], fields[2] == "-" ? "" : unhex(fields[2]), fields[3], fields[4] == "-" ? "" : unhex(fields[4]) });
        else if (fields[0] == "D")
            parsed.error += "defect " + fields[1] + "; ";
    }
    // A single defect reported for the message makes ok false, though the headers and parts stay
    // filled in for a look at what was read.
    parsed.ok = parsed.error.empty();
    return parsed;
}

} // namespace testing_support::mail
