// A small SMTP server on 127.0.0.1 for the mail tests: one connection on a thread of its own,
// refusing RCPT or dropping the line during DATA when told.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace testing_support::mail {

// Plays the server side of one SMTP session and records the sender, the recipients and the message
// for the test to read. The constructor is listening before it returns, so a client can connect to
// url() at once, while serve() answers on its own thread. The records are written there without a
// lock, so join() has to come before data(), mailFrom() or recipients() is read. join() waits for
// the session to end, which means the client must have connected and finished first.
class SmtpServer {
public:
    enum class Mode { Accept, RefuseRecipient, DropDuringData };

    explicit SmtpServer(Mode mode)
        : m_mode(mode)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 1);
        // The port was left at 0, so the system picks a free one and getsockname reads it back.
        // Tests running side by side thus do not compete for a fixed port.
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started in the constructor body, when the members declared after m_thread, such as
        // m_pending and m_data, are already built; serve() uses them.
        m_thread = std::thread([this] { serve(); });
    }

    // The shutdown wakes a thread still waiting in accept when no client came. The listener is
    // closed after the join, so the thread does not work on a closed descriptor.
    ~SmtpServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }

    std::string url() const { return "smtp://127.0.0.1:" + std::to_string(m_port); }
    // After the client is done (join first).
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    std::string const& data() const { return m_data; }
    std::string const& mailFrom() const { return m_mailFrom; }
    std::vector<std::string> const& recipients() const { return m_recipients; }

private:
    // One recv may bring several lines or part of one, so the surplus waits in m_pending for the
    // next call. If "QUIT\r\nAB" arrives, the line is "QUIT" and "AB" stays. When the client
    // closes or an error occurs, the result is false and an unfinished line is not handed out.
    bool readLine(int fd, std::string& line)
    {
        line.clear();
        while (true) {
            auto end = m_pending.find("\r\n");
            if (end != std::string::npos) {
                line = m_pending.substr(0, end);
                m_pending.erase(0, end + 2);
                return true;
            }
            char chunk[4096];
            ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                return false;
            m_pending.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // MSG_NOSIGNAL keeps a client that has already hung up from ending the test program with
    // SIGPIPE.
    static void reply(int fd, std::string const& text)
    {
        std::string line = text + "\r\n";
        (void)::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    }

    void serve()
    {
        int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0)
            return;
        reply(fd, "220 test ESMTP");
        std::string line;
        while (readLine(fd, line)) {
            std::string verb = line.substr(0, 4);
            for (auto& c : verb)
                c = static_cast<char>(toupper(c));
            if (verb == "EHLO" || verb == "HELO") {
                reply(fd, "250 test");
            } else if (verb == "MAIL") {
                // The whole command line is stored as received, not just the address.
                m_mailFrom = line;
                reply(fd, "250 OK");
            } else if (verb == "RCPT") {
                if (m_mode == Mode::RefuseRecipient) {
                    reply(fd, "550 5.1.1 No such user here");
                } else {
                    m_recipients.push_back(line);
                    reply(fd, "250 OK");
                }
            } else if (verb == "DATA") {
                reply(fd, "354 go ahead");
                if (m_mode == Mode::DropDuringData) {
                    // Waiting for one line makes sure the client has begun to send; the connection
                    // then closes without a reply to the message.
                    readLine(fd, line);
                    break;
                }
                // Lines up to the lone dot, with the leading dot of stuffed lines taken off.
                while (readLine(fd, line)) {
                    // Tested before the dot is taken off: a body line "." arrives as "..", passes
                    // this test and is stored as ".".
                    if (line == ".")
                        break;
                    if (!line.empty() && line[0] == '.')
                        line.erase(0, 1);
                    m_data += line + "\r\n";
                }
                reply(fd, "250 OK queued");
            } else if (verb == "QUIT") {
                reply(fd, "221 bye");
                break;
            } else {
                reply(fd, "250 OK");
            }
        }
        ::close(fd);
    }

    Mode m_mode;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::string m_pending;
    std::string m_data;
    std::string m_mailFrom;
    std::vector<std::string> m_recipients;
};

} // namespace testing_support::mail
