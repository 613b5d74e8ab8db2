// Reading an HTTP/1.1 request head as RFC 9112 gives it: request line, field lines, empty line.
#include "host/lines/http_request.h"

#include <algorithm>

namespace host::http {

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// A token character of RFC 9110 (field names, methods).
bool token_char(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), token_char);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::string_view> Request::field(std::string_view name) const {
    for (const auto& [n, value] : fields)
        if (n == name) return value;
    return std::nullopt;
}

std::vector<std::string_view> Request::tokens(std::string_view name) const {
    std::vector<std::string_view> found;
    for (const auto& [n, value] : fields) {
        if (n != name) continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            found.push_back(trimmed(rest.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return found;
}

bool Request::field_has_token(std::string_view name, std::string_view token) const {
    const auto all = tokens(name);
    return std::any_of(all.begin(), all.end(),
                       [&](std::string_view t) { return equal_no_case(t, token); });
}

void RequestReader::fail(int status, std::string reason) {
    state_ = State::failed;
    status_ = status;
    reason_ = std::move(reason);
}

size_t RequestReader::feed(std::span<const uint8_t> bytes) {
    size_t used = 0;
    while (used < bytes.size() && state_ == State::reading) {
        const char c = char(bytes[used++]);
        if (++head_size_ > kMaxHead) {
            fail(431, "the request's head is longer than " + std::to_string(kMaxHead) + " bytes");
            break;
        }
        if (cr_) {
            cr_ = false;
            if (c != '\n') {
                fail(400, "a CR not followed by LF");
                break;
            }
            if (!take_line(line_)) break;
            line_.clear();
            continue;
        }
        if (c == '\r') {
            cr_ = true;
        } else if (c == '\n') {  // a bare LF ends a line too (RFC 9112 2.2)
            if (!take_line(line_)) break;
            line_.clear();
        } else if ((uint8_t(c) < 0x20 && c != '\t') || c == 0x7F) {
            fail(400, "a control byte in the request");
        } else {
            line_ += c;
        }
    }
    return used;
}

bool RequestReader::take_line(std::string_view line) {
    if (first_line_) {
        if (line.empty() && request_.method.empty()) return true;  // CRLF before the request
        first_line_ = false;
        const size_t sp1 = line.find(' ');
        const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
        if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
            fail(400, "not a request line");
            return false;
        }
        request_.method = line.substr(0, sp1);
        request_.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        request_.version = line.substr(sp2 + 1);
        if (!is_token(request_.method) || request_.target.empty()) {
            fail(400, "not a request line");
            return false;
        }
        if (!request_.version.starts_with("HTTP/1.")) {
            fail(505, "not HTTP/1.x");
            return false;
        }
        return true;
    }
    if (line.empty()) {
        state_ = State::done;
        return false;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) {
        fail(400, "a field line without a name");  // also obsolete line folding
        return false;
    }
    if (request_.fields.size() == kMaxFields) {
        fail(431, "more than " + std::to_string(kMaxFields) + " fields");
        return false;
    }
    std::string name(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(), lower);
    request_.fields.emplace_back(std::move(name), std::string(trimmed(line.substr(colon + 1))));
    return true;
}

}  // namespace host::http

namespace host::http {

bool equal_no_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view reason_phrase(int status) {
    switch (status) {
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 426:
            return "Upgrade Required";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Unknown";
    }
}

std::string response(int status, std::string_view fields, std::string_view body) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " ";
    out += reason_phrase(status);
    out += "\r\n";
    out += fields;
    // A 1xx or 204 response has no body and must not say a length (RFC 9110 8.6).
    if (status >= 200 && status != 204)
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "\r\n";
    out += body;
    return out;
}

}  // namespace host::http
