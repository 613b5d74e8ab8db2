// The chain of a line's stages: the door's bytes down through every encode, the wire's up
// through every decode, each stage's answers down through the stages below it.
#include "host/lines/codec.h"

namespace host {

void CodecChain::send_down(size_t from, std::span<const uint8_t> bytes,
                           std::vector<uint8_t>& wire) {
    if (from + 1 == stages_.size()) {
        wire.insert(wire.end(), bytes.begin(), bytes.end());
        return;
    }
    if (from + 2 == stages_.size()) {  // one stage below: straight onto the wire
        stages_[from + 1]->encode(bytes, wire);
        return;
    }
    down_.assign(bytes.begin(), bytes.end());
    for (size_t i = from + 1; i + 1 < stages_.size(); ++i) {
        next_down_.clear();
        stages_[i]->encode(down_, next_down_);
        down_.swap(next_down_);
    }
    stages_.back()->encode(down_, wire);
}

void CodecChain::start(std::vector<uint8_t>& wire) {
    for (size_t i = 0; i < stages_.size(); ++i) {
        answer_.clear();
        stages_[i]->start(answer_);
        if (!answer_.empty()) send_down(i, answer_, wire);
    }
}

void CodecChain::encode(std::span<const uint8_t> door, std::vector<uint8_t>& wire) {
    if (stages_.empty()) {
        wire.insert(wire.end(), door.begin(), door.end());
        return;
    }
    if (stages_.size() == 1) {
        stages_[0]->encode(door, wire);
        return;
    }
    down_.clear();
    stages_[0]->encode(door, down_);
    for (size_t i = 1; i + 1 < stages_.size(); ++i) {
        next_down_.clear();
        stages_[i]->encode(down_, next_down_);
        down_.swap(next_down_);
    }
    stages_.back()->encode(down_, wire);
}

void CodecChain::decode(std::span<const uint8_t> wire, std::vector<uint8_t>& door,
                        std::vector<uint8_t>& reply) {
    if (stages_.empty()) {
        door.insert(door.end(), wire.begin(), wire.end());
        return;
    }
    std::span<const uint8_t> in = wire;
    for (size_t i = stages_.size(); i-- > 0;) {
        std::vector<uint8_t>& out = i == 0 ? door : next_up_;
        if (i != 0) out.clear();
        answer_.clear();
        stages_[i]->decode(in, out, answer_);
        if (!answer_.empty()) send_down(i, answer_, reply);
        if (i != 0) {
            up_.swap(next_up_);
            in = up_;
        }
    }
}

bool CodecChain::open() const {
    for (const auto& stage : stages_)
        if (!stage->open()) return false;
    return true;
}

bool CodecChain::closed() const {
    for (const auto& stage : stages_)
        if (stage->closed()) return true;
    return false;
}

void CodecChain::finish(std::vector<uint8_t>& wire) {
    for (size_t i = 0; i < stages_.size(); ++i) {
        answer_.clear();
        stages_[i]->finish(answer_);
        if (!answer_.empty()) send_down(i, answer_, wire);
    }
}

}  // namespace host
