// A stage of a line on descriptors between the door's bytes and the wire: telnet, UTF-8, and
// whatever else a caller's connection speaks (a WebSocket's framing, a login handshake). A
// line holds a chain of stages, the door's end first: the door's bytes go down through each
// stage's encode to the wire, the wire's bytes up through each decode to the door. A stage
// may answer on its own (telnet's negotiation, a handshake's reply): its answer goes down
// through the stages below it, after the door's bytes encoded so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace host {

class Codec {
  public:
    virtual ~Codec() = default;

    // What the stage sends of its own accord as the call starts (telnet's offer of options),
    // appended to out.
    virtual void start(std::vector<uint8_t>& out) { (void)out; }
    // The door's side of the bytes (from the stage above, or the door) as the side below (the
    // next stage, or the wire) takes them, appended to out.
    virtual void encode(std::span<const uint8_t> in, std::vector<uint8_t>& out) = 0;
    // Bytes from the side below: what they carry for the side above appended to data, the
    // stage's own answers to reply. Keeps its state between calls, so that anything split
    // between two reads is joined. Yields no more data bytes than it was given, with those
    // it held from earlier calls.
    virtual void decode(std::span<const uint8_t> in, std::vector<uint8_t>& data,
                        std::vector<uint8_t>& reply) = 0;
    // False while the stage cannot carry the door's bytes yet (a handshake not done): the
    // line holds them, and the door behind them, until it can.
    virtual bool open() const { return true; }
    // True once the side below ended the call in the stage's own terms (a WebSocket's close).
    virtual bool closed() const { return false; }
    // What the stage sends as the line ends (a WebSocket's close), appended to out.
    virtual void finish(std::vector<uint8_t>& out) { (void)out; }
};

using Codecs = std::vector<std::unique_ptr<Codec>>;

// The stages of one line composed: the door's end first, the wire's last. With no stage the
// bytes pass as they are.
class CodecChain {
  public:
    CodecChain() = default;
    explicit CodecChain(Codecs stages) : stages_(std::move(stages)) {}

    bool empty() const { return stages_.empty(); }
    // The first stage of type C, nearest the door; null when the chain has none.
    template <class C>
    C* find() const {
        for (const auto& stage : stages_)
            if (auto* found = dynamic_cast<C*>(stage.get())) return found;
        return nullptr;
    }

    // What the stages send as the call starts, as it goes on the wire.
    void start(std::vector<uint8_t>& wire);
    // The door's bytes as they go on the wire.
    void encode(std::span<const uint8_t> door, std::vector<uint8_t>& wire);
    // The wire's bytes: what reaches the door appended to door, the stages' answers as they
    // go on the wire to reply.
    void decode(std::span<const uint8_t> wire, std::vector<uint8_t>& door,
                std::vector<uint8_t>& reply);
    bool open() const;
    bool closed() const;
    // What the stages send as the line ends, as it goes on the wire.
    void finish(std::vector<uint8_t>& wire);

  private:
    // Bytes of stage `from` (its encoded output or its answer) down through the stages below it.
    void send_down(size_t from, std::span<const uint8_t> bytes, std::vector<uint8_t>& wire);

    Codecs stages_;
    std::vector<uint8_t> up_, next_up_, answer_;  // between the stages, kept between calls
    std::vector<uint8_t> down_, next_down_;
};

}  // namespace host
