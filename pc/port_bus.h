// The I/O port bus: devices claim port ranges; an unclaimed port reads 0xFF and ignores writes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace pc {

class PortDevice {
  public:
    // What the device is: the port services reach a UART's registers without a virtual call.
    enum class Kind : uint8_t { other, uart };

    PortDevice() = default;
    explicit PortDevice(Kind kind) : kind_(kind) {}
    virtual ~PortDevice() = default;
    virtual uint8_t port_read(uint16_t port) = 0;
    virtual void port_write(uint16_t port, uint8_t value) = 0;
    Kind kind() const { return kind_; }

  private:
    Kind kind_ = Kind::other;
};

class PortBus {
  public:
    PortBus() { low_.fill(&open_bus_); }
    PortBus(const PortBus&) = delete;
    PortBus& operator=(const PortBus&) = delete;

    // Claims ports first..last (inclusive) for the device (null releases them); a later claim
    // replaces an earlier one.
    void claim(uint16_t first, uint16_t last, PortDevice* device) {
        forget_uart();
        if (device == nullptr) device = &open_bus_;
        for (uint32_t p = first; p <= last; ++p) {
            if (p < kLowPorts) {
                low_[p] = device;
                continue;
            }
            auto& page = pages_[p >> 8];
            if (!page) {
                if (device == &open_bus_) continue;
                page = std::make_unique<Page>();
                page->fill(&open_bus_);
            }
            (*page)[p & 0xFF] = device;
        }
    }

    // The device at the port: never null, an unclaimed port's is the open bus.
    PortDevice* device(uint16_t port) const {
        if (port < kLowPorts) [[likely]]
            return low_[port];
        const auto& page = pages_[port >> 8];
        return page ? (*page)[port & 0xFF] : &open_bus_;
    }

    // The UART last reached, remembered so that the serial driver's every access finds its
    // registers with one comparison and no lookup: whether the port is in the block of eight
    // ports (its base a multiple of 8) that it claims whole, and the UART.
    [[gnu::always_inline]] bool at_remembered_uart(uint16_t port) const {
        return uint16_t(port & ~7u) == uart_block_;
    }
    // Whether base is the first port of that block (a block's base reached with its register
    // apart).
    [[gnu::always_inline]] bool remembered_block(uint16_t base) const {
        return base == uart_block_;
    }
    PortDevice& remembered_uart() const { return *uart_; }
    // Remembers the UART at the port when its block is one UART's alone.
    void remember_uart(uint16_t port) {
        const uint16_t block = uint16_t(port & ~7u);
        PortDevice* found = device(block);
        if (found->kind() != PortDevice::Kind::uart) return;
        for (uint16_t p = block; p < block + 8u; ++p)
            if (device(p) != found) return;
        uart_block_ = block;
        uart_ = found;
    }

  private:
    // What answers where nothing does: reads give 0xFF, writes are lost.
    class OpenBus final : public PortDevice {
      public:
        uint8_t port_read(uint16_t) override { return 0xFF; }
        void port_write(uint16_t, uint8_t) override {}
    };

    // The first 1,024 ports, where the PC's own devices sit (its ISA bus decodes ten address
    // bits), in one table; the rest in pages of 256, a page made when a port of it is first
    // claimed: a machine needs a few kilobytes, not half a megabyte.
    static constexpr uint32_t kLowPorts = 0x400;
    using Page = std::array<PortDevice*, 256>;

    void forget_uart() {
        uart_block_ = kNoBlock;
        uart_ = &open_bus_;
    }

    static constexpr uint16_t kNoBlock = 0xFFFF;  // matches no port with its low bits cleared
    uint16_t uart_block_ = kNoBlock;
    PortDevice* uart_ = &open_bus_;  // never null
    mutable OpenBus open_bus_;
    std::array<PortDevice*, kLowPorts> low_;
    std::array<std::unique_ptr<Page>, 256> pages_{};
};

}  // namespace pc
