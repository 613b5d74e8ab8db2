// The HTTP/1.1 request a web caller's browser opens its connection with: the request line and
// the header fields, read a piece at a time as they arrive, up to the empty line. Bounded: the
// whole head may take kMaxHead bytes, and a request that breaks the grammar, is too big or
// names another HTTP version ends the reading with the status to answer it with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host::http {

struct Request {
    std::string method;
    std::string target;
    std::string version;  // "HTTP/1.1"
    // Field names in lower case, values without the blanks around them, in the order sent.
    std::vector<std::pair<std::string, std::string>> fields;

    // The first field of that (lower-case) name.
    std::optional<std::string_view> field(std::string_view name) const;
    // The tokens of every comma-separated field of that name, blanks around them taken off,
    // in the order sent (Sec-WebSocket-Protocol: binary, plain).
    std::vector<std::string_view> tokens(std::string_view name) const;
    // Whether a comma-separated field holds this token, compared without regard to case
    // (Connection: keep-alive, Upgrade).
    bool field_has_token(std::string_view name, std::string_view token) const;
};

class RequestReader {
  public:
    static constexpr size_t kMaxHead = 8192;
    static constexpr size_t kMaxFields = 64;

    enum class State { reading, done, failed };

    // Takes the bytes that arrived; returns how many it used (the rest, after the head, is
    // the connection's next request or its WebSocket frames).
    size_t feed(std::span<const uint8_t> bytes);

    State state() const { return state_; }
    const Request& request() const { return request_; }
    // When failed: the status to answer with (400, 431, 505) and why.
    int status() const { return status_; }
    const std::string& reason() const { return reason_; }

  private:
    bool take_line(std::string_view line);
    void fail(int status, std::string reason);

    State state_ = State::reading;
    Request request_;
    std::string line_;
    size_t head_size_ = 0;
    bool first_line_ = true;
    bool cr_ = false;
    int status_ = 0;
    std::string reason_;
};

}  // namespace host::http

namespace host::http {

// ASCII letters compared without regard to case (field names, tokens, origins).
bool equal_no_case(std::string_view a, std::string_view b);

// The reason phrase of a status this server answers with.
std::string_view reason_phrase(int status);
// A whole response: status line, the fields given (each "Name: value\r\n"), a Content-Length
// for the body (none for a 1xx or 204, which have none), and the body.
std::string response(int status, std::string_view fields, std::string_view body);

}  // namespace host::http
