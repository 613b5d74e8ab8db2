// A web caller: an HTTP connection (websocket-server:N) on which the browser first fetches the
// door's page and then opens a WebSocket, which is the caller's line. Until the upgrade the
// connection is served here, before the door runs: each GET of one of the page's files is
// answered from the web folder, whose set of files is fixed (no part of a request names a
// file); a connection that only fetched files ends without a call.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/lines/codec.h"
#include "host/lines/line.h"
#include "host/lines/websocket.h"

namespace host {

struct WebOptions {
    std::string folder;  // the page's files
    websocket::OriginPolicy origins;
    // Each request's head must arrive within this time of the connection's start or of the
    // previous answer; a connection makes at most kMaxRequests of them.
    std::chrono::milliseconds request_time{10000};
    static constexpr int kMaxRequests = 32;
};

// The folder the page's files are installed in.
std::string default_web_folder();

struct WebUpgrade {
    enum class Outcome { upgraded, served, failed } outcome = Outcome::failed;
    websocket::Subprotocol protocol = websocket::Subprotocol::none;
    std::vector<uint8_t> early;  // bytes that came after the handshake (frames already)
    std::string error;           // failed: why, for the host's message
};

// Serves the connection on fd until its WebSocket upgrade, the end of its requests, a bad
// request, the time limit or an ending signal.
WebUpgrade serve_until_upgrade(int fd, const WebOptions& options);

// WebSocket framing as a stage of the caller's line after the upgrade. The caller's close, or
// a frame that breaks the protocol, ends the call after the close handshake; the door's end
// or hang-up sends a close frame before the connection shuts (1000, or 1001 going away on the
// hang-up signal, which under systemd is the service stopping). A client whose frames broke
// the protocol or its bounds gets the close code that says so, and `messages` (standard
// error: the journal) a line that says why.
class WebSocketCodec final : public Codec {
  public:
    // early: frames that came with the upgrade request, decoded before the first read's.
    WebSocketCodec(websocket::Subprotocol protocol, std::vector<uint8_t> early,
                   std::FILE* messages = stderr)
        : protocol_(protocol), early_(std::move(early)), messages_(messages) {}

    void encode(std::span<const uint8_t> in, std::vector<uint8_t>& out) override;
    void decode(std::span<const uint8_t> in, std::vector<uint8_t>& data,
                std::vector<uint8_t>& reply) override;
    bool closed() const override { return decoder_.closed(); }
    void finish(std::vector<uint8_t>& out) override;

  private:
    websocket::Subprotocol protocol_;
    std::vector<uint8_t> early_;
    websocket::FrameDecoder decoder_;
    std::FILE* messages_;
    bool close_sent_ = false;
};

// The line of websocket-server:N on descriptor fd: serves the connection until its upgrade,
// then an FdLine with its WebSocketCodec; after files only, a line whose served_without_call() is
// true. Null with the reason when the connection fails (a bad request, the time limit, a signal).
std::unique_ptr<Line> open_websocket_line(int fd, const WebOptions& options, std::string& error,
                                          std::FILE* messages = stderr);

}  // namespace host
