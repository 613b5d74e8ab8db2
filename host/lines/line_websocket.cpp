// A web caller's connection: the page's files over HTTP until the WebSocket upgrade, then the
// caller's line in WebSocket frames.
#include "host/lines/line_websocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "host/lines/http_request.h"
#include "host/lines/line_fd.h"
#include "host/signal_state.h"
#include "host/system_locale.h"

#ifndef ZELQUIN_WEB_FOLDER
// Used unless the build defines its own folder; default_web_folder() is what hands it out.
#define ZELQUIN_WEB_FOLDER "/usr/share/zelquin/web"
#endif

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// The page's files: the only names a request can reach.
struct WebFile {
    // Compared whole with the request's path, after any query is cut off.
    std::string_view target;
    // The file's name inside WebOptions::folder. Empty means there is no file to read, and the
    // answer is 204.
    std::string_view name;
    std::string_view type;
    // Sent as the Cache-Control value with a 200 answer.
    std::string_view cache;
};
// With no-cache the browser asks again before it reuses its copy, so a changed page shows at once;
// 86400 seconds lets it keep the xterm files for a day.
constexpr std::array kWebFiles{
    WebFile{"/", "index.html", "text/html; charset=utf-8", "no-cache"},
    WebFile{"/index.html", "index.html", "text/html; charset=utf-8", "no-cache"},
    WebFile{"/zelquin.js", "zelquin.js", "text/javascript; charset=utf-8", "no-cache"},
    WebFile{"/zelquin.css", "zelquin.css", "text/css; charset=utf-8", "no-cache"},
    WebFile{"/xterm.js", "xterm.js", "text/javascript; charset=utf-8", "max-age=86400"},
    WebFile{"/xterm.css", "xterm.css", "text/css; charset=utf-8", "max-age=86400"},
    WebFile{"/favicon.ico", "", "", "max-age=86400"},  // none: answered 204
};

// Fields of every answer: the page loads nothing from elsewhere and is never framed.
constexpr std::string_view kPageFields =
    "X-Content-Type-Options: nosniff\r\n"
    "Content-Security-Policy: default-src 'self'; style-src 'self' 'unsafe-inline'; "
    "frame-ancestors 'none'\r\n"
    "Referrer-Policy: no-referrer\r\n";

// "/index.html?v=2" is looked up as "/index.html"; without a "?" find gives npos and substr keeps
// the whole target. The match is exact, and the result points into the static table, so it stays
// valid.
const WebFile* find_file(std::string_view target) {
    target = target.substr(0, target.find('?'));
    for (const WebFile& file : kWebFiles)
        if (file.target == target) return &file;
    return nullptr;
}

// The file's contents, or false with errno saying why.
bool read_file(const std::string& path, std::string& contents) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    contents.clear();
    std::array<char, 65536> buffer;
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            contents.append(buffer.data(), size_t(n));
        } else if (n < 0 && errno == EINTR) {
            // A signal cut the read short before any byte came: try again.
            continue;
        } else {
            // close may change errno, and the caller builds its message from the read's error. End
            // of file also comes this way, with n == 0 as success.
            const int failure = errno;
            close(fd);
            errno = failure;
            return n == 0;
        }
    }
}

// Reads and writes under a deadline for the time before the line exists. It borrows the descriptor
// and never closes it, since after the upgrade the same descriptor becomes the FdLine's.
class Connection {
  public:
    explicit Connection(int fd) : fd_(fd) {}

    // closed means the peer ended its side in order; failed leaves recv's errno for the caller's
    // message; signalled covers both the hang-up and an ending signal.
    enum class Read { bytes, closed, timed_out, signalled, failed };

    // Waits until bytes come (appended to `in`) or the deadline passes.
    Read read(std::vector<uint8_t>& in, Clock::time_point deadline) {
        for (;;) {
            // Checked on every round, so a signal that arrives during wait() is seen within one
            // poll slice.
            if (line_hang_up_signalled() || ending_signal_pending()) return Read::signalled;
            std::array<uint8_t, 4096> buffer;
            // MSG_DONTWAIT keeps this call from blocking without touching the descriptor's flags;
            // the waiting is left to wait(), which knows the deadline.
            const ssize_t n = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n > 0) {
                in.insert(in.end(), buffer.begin(), buffer.begin() + n);
                return Read::bytes;
            }
            if (n == 0) return Read::closed;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return Read::failed;
            if (!wait(POLLIN, deadline)) return Read::timed_out;
        }
    }

    // Sends all of `out` by the deadline.
    bool send(std::string_view out, Clock::time_point deadline) {
        while (!out.empty()) {
            if (line_hang_up_signalled() || ending_signal_pending()) return false;
            // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
            // SIGPIPE that would end the process.
            const ssize_t n = ::send(fd_, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                // A send may take only part of the answer; the rest goes in the next round.
                out.remove_prefix(size_t(n));
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
            if (!wait(POLLOUT, deadline)) return false;
        }
        return true;
    }

  private:
    // Woken regularly, so that a signal ends the wait even when poll would be restarted.
    bool wait(short events, Clock::time_point deadline) {
        // The cast drops fractions: with 0.6 ms left the count is 0 and the wait is over, while
        // 950 ms left gives a poll of 200 ms and another round.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd_, events, 0};
        // The result is not needed: ready, timed out or interrupted, the caller's loop tries its
        // recv or send again and finds out.
        poll(&p, 1, int(std::min<long long>(left, 200)));
        return true;
    }

    int fd_;
};

// The answer to a request that is not an upgrade; `last` says the connection ends after it.
// A page file that cannot be read is answered 500, and `error` says which and why.
std::string answer_request(const http::Request& request, const WebOptions& options, bool last,
                           std::string& error) {
    std::string fields(kPageFields);
    if (last) fields += "Connection: close\r\n";
    if (request.method != "GET" && request.method != "HEAD") {
        // HTTP requires a 405 to name the methods that are allowed.
        fields += "Allow: GET, HEAD\r\n";
        return http::response(405, fields, "");
    }
    const WebFile* file = find_file(request.target);
    std::string body;
    if (!file) return http::response(404, fields, "");
    // Must come before the path is built: with an empty name the path would be the folder itself.
    if (file->name.empty()) return http::response(204, fields, "");
    // The name comes from the table, not from the request, so a target cannot lead outside the
    // folder.
    const std::string path = options.folder + "/" + std::string(file->name);
    if (!read_file(path, body)) {
        error = "cannot read the web page's file " + path + ": " + error_text(errno);
        if (!last) fields += "Connection: close\r\n";  // the connection ends on it
        fields += "Content-Type: text/plain; charset=utf-8\r\n";
        return http::response(500, fields, "the door's web files are missing\n");
    }
    fields += "Content-Type: " + std::string(file->type) + "\r\n";
    fields += "Cache-Control: " + std::string(file->cache) + "\r\n";
    std::string out = http::response(200, fields, body);
    // A HEAD answer has the fields of the GET, computed from the real body, but not the body.
    // Cutting it off this way relies on http::response putting the body last.
    if (request.method == "HEAD") out.resize(out.size() - body.size());
    return out;
}

// Whether the client keeps the connection for another request. A request with a body (no
// page takes one) ends it: the body is not read, so its bytes must not be taken for the
// next request's.
bool keeps_alive(const http::Request& request) {
    // An explicit close wins over whatever the version would allow.
    if (request.field_has_token("connection", "close")) return false;
    // A length of exactly "0" means no body and keeps the connection; "5", or any
    // transfer-encoding, ends it.
    const auto length = request.field("content-length");
    if ((length && *length != "0") || request.field("transfer-encoding")) return false;
    // HTTP/1.1 connections persist by default; an older client has to ask for it.
    return request.version == "HTTP/1.1" || request.field_has_token("connection", "keep-alive");
}

// What is left of a connection that was only served.
class ServedConnection final : public Line {
  public:
    // Tells the owner of the line that no caller ever came, so this is not a call that ended.
    bool served_without_call() const override { return true; }
    void set_control(bool, bool) override {}
    void add_poll_fds(std::vector<pollfd>&) override {}
    // Output has nowhere to go; dropping it keeps it from piling up.
    void pump() override { transmitted().clear(); }
    void finish() override {}
};

}  // namespace

std::string default_web_folder() {
    return ZELQUIN_WEB_FOLDER;
}

// Each round reads one request head and answers it. The outcome starts as failed, so the error
// returns need only set the reason, and the good ends must set theirs. The descriptor stays open
// in every case.
WebUpgrade serve_until_upgrade(int fd, const WebOptions& options) {
    Connection connection(fd);
    WebUpgrade result;
    std::vector<uint8_t> pending;
    for (int n = 0; n < WebOptions::kMaxRequests; ++n) {
        // Set anew for each request, and it covers both reading the head and sending the answer.
        const auto deadline = Clock::now() + options.request_time;
        http::RequestReader reader;
        // Bytes left from the previous round may already hold the next request, so they are fed
        // before anything is read. The result is how many of them the reader took.
        size_t used = reader.feed(pending);
        // Tells a request that stopped halfway, which is an error, from a kept-alive connection on
        // which nothing more came.
        bool begun = used > 0;
        while (reader.state() == http::RequestReader::State::reading) {
            // While the reader is still reading it has taken all it was given, so the buffer can
            // be reused for the next read.
            pending.clear();
            switch (connection.read(pending, deadline)) {
                case Connection::Read::bytes:
                    break;
                case Connection::Read::closed:
                    // The browser closed a connection it had done with, or gave up on one.
                    result.outcome = WebUpgrade::Outcome::served;
                    return result;
                case Connection::Read::timed_out:
                    if (!begun) {  // an idle kept-alive connection: closed quietly
                        result.outcome = WebUpgrade::Outcome::served;
                        return result;
                    }
                    // The request's own deadline has passed, so the 408 gets one second of its
                    // own.
                    connection.send(http::response(408, "Connection: close\r\n", ""),
                                    Clock::now() + std::chrono::seconds(1));
                    result.error = "web caller: the request did not come in time";
                    return result;
                case Connection::Read::signalled:
                    result.error = "hung up while waiting for the web caller's request";
                    return result;
                case Connection::Read::failed:
                    result.error = std::string("web caller: ") + error_text(errno);
                    return result;
            }
            used = reader.feed(pending);
            begun = true;
        }
        // Keeps only what follows the head. If 206 bytes came and the head took 200, the 6 left
        // are the next request's start or, after an upgrade, the first frame's.
        pending.erase(pending.begin(), pending.begin() + ptrdiff_t(used));
        if (reader.state() == http::RequestReader::State::failed) {
            connection.send(http::response(reader.status(), "Connection: close\r\n", ""), deadline);
            result.error = "web caller: " + std::to_string(reader.status()) + " " +
                           std::string(http::reason_phrase(reader.status())) + ": " +
                           reader.reason();
            return result;
        }
        const http::Request& request = reader.request();
        if (websocket::wants_upgrade(request)) {
            const websocket::Handshake handshake =
                websocket::answer_upgrade(request, options.origins);
            // Sent before accepted is looked at, so a refused browser also gets its answer.
            if (!connection.send(handshake.response, deadline)) {
                result.error = "web caller: the connection failed during the upgrade";
                return result;
            }
            if (!handshake.accepted) {
                result.error = "web caller: WebSocket refused: " + handshake.reason;
                return result;
            }
            result.outcome = WebUpgrade::Outcome::upgraded;
            result.protocol = handshake.protocol;
            // The client may send frames right behind its request. They are already off the
            // socket, so the codec has to be given them.
            result.early = std::move(pending);
            return result;
        }
        const bool again = keeps_alive(request);
        std::string failure;
        const std::string answer = answer_request(request, options, !again, failure);
        // A page file that cannot be read counts as a failure of the host: the browser gets its
        // 500, and the reason goes up to the caller.
        if (!failure.empty()) {
            connection.send(answer, deadline);
            result.error = "web caller: " + failure;
            return result;
        }
        // A browser that leaves during an answer is no error: this ends as served, like the last
        // answer and the request limit.
        if (!connection.send(answer, deadline) || !again) break;
    }
    result.outcome = WebUpgrade::Outcome::served;
    return result;
}

// No data frame may follow a close frame in either direction, so later output is dropped. Empty
// input makes no frame.
void WebSocketCodec::encode(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
    if (close_sent_ || decoder_.closed() || in.empty()) return;
    websocket::encode_data(protocol_, in, out);
}

void WebSocketCodec::decode(std::span<const uint8_t> in, std::vector<uint8_t>& data,
                            std::vector<uint8_t>& reply) {
    // Remembered so that a failure is reported once, by the call in which the decoder closed, and
    // not again on later reads.
    const bool was_closed = decoder_.closed();
    // These bytes came before any in `in`, and a frame may begin in them and end there, so they
    // must go through the decoder first.
    if (!early_.empty()) {
        decoder_.decode(early_, data, reply);
        early_.clear();
    }
    decoder_.decode(in, data, reply);
    if (!was_closed && decoder_.failure()) {
        std::fprintf(messages_, "%s: web caller: the WebSocket is closed with %u: %s\n",
                     program_invocation_short_name, unsigned(decoder_.close_code()),
                     decoder_.failure());
        std::fflush(messages_);
    }
}

// The door's end is a normal closure; the hang-up signal is the door server going away (its
// service stopped).
void WebSocketCodec::finish(std::vector<uint8_t>& out) {
    // One close frame is enough: nothing is added when ours has gone or the decoder has already
    // closed.
    if (close_sent_ || decoder_.closed()) return;
    // From here on encode() drops the door's output, and a second finish() adds nothing.
    close_sent_ = true;
    if (line_hang_up_signalled())
        websocket::encode_close(websocket::kGoingAway, "the door server is going away", out);
    else
        websocket::encode_close(websocket::kNormal, "the door has ended", out);
}

// Blocks until the connection upgrades, ends or fails. `error` is set only with a null result, and
// fd is not closed here when there was no upgrade.
std::unique_ptr<Line> open_websocket_line(int fd, const WebOptions& options, std::string& error,
                                          std::FILE* messages) {
    WebUpgrade upgrade = serve_until_upgrade(fd, options);
    switch (upgrade.outcome) {
        case WebUpgrade::Outcome::served:
            return std::make_unique<ServedConnection>();
        case WebUpgrade::Outcome::upgraded: {
            Codecs codecs;
            codecs.push_back(std::make_unique<WebSocketCodec>(upgrade.protocol,
                                                              std::move(upgrade.early), messages));
            // The socket serves both directions, and the codec is the line's only stage.
            return std::make_unique<FdLine>(FdLine::Options{.in_fd = fd, .out_fd = fd},
                                            std::move(codecs));
        }
        case WebUpgrade::Outcome::failed:
            break;
    }
    error = upgrade.error;
    return nullptr;
}

}  // namespace host
