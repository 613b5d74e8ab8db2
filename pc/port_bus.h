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

    mutable OpenBus open_bus_;
    std::array<PortDevice*, kLowPorts> low_;
    std::array<std::unique_ptr<Page>, 256> pages_{};
};

}  // namespace pc
