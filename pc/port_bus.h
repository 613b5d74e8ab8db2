// The I/O port bus: devices claim port ranges; an unclaimed port reads 0xFF and ignores writes.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t port_read(uint16_t port) = 0;
    virtual void port_write(uint16_t port, uint8_t value) = 0;
};

class PortBus {
public:
    // Claims ports first..last (inclusive) for the device; a later claim replaces an earlier one.
    void claim(uint16_t first, uint16_t last, PortDevice* device) {
        for (uint32_t p = first; p <= last; ++p) devices_[p] = device;
    }
    void release(uint16_t first, uint16_t last) { claim(first, last, nullptr); }

    uint8_t read(uint16_t port) {
        PortDevice* d = devices_[port];
        return d ? d->port_read(port) : 0xFF;
    }
    void write(uint16_t port, uint8_t value) {
        if (PortDevice* d = devices_[port]) d->port_write(port, value);
    }
    bool claimed(uint16_t port) const { return devices_[port] != nullptr; }

private:
    std::array<PortDevice*, 0x10000> devices_{};
};

}  // namespace pc
