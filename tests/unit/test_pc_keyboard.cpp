#include <gtest/gtest.h>

#include "pc/keyboard.h"
#include "pc/keys.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

TEST(PcKeyboard, StatusShowsTheFirstKeyWithoutTakingIt) {
    pc::Keyboard keyboard;
    uint16_t key = 0xFFFF;
    EXPECT_FALSE(keyboard.ready(&key));
    EXPECT_EQ(key, 0xFFFF);  // nothing waiting: the key word is left alone
    EXPECT_FALSE(keyboard.take(key));

    keyboard.push(pc::key::F10);
    keyboard.push(pc::key::Enter);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(keyboard.ready(&key));
        EXPECT_EQ(key, pc::key::F10);
    }
    EXPECT_TRUE(keyboard.ready(nullptr));
    EXPECT_EQ(keyboard.waiting(), 2u);

    ASSERT_TRUE(keyboard.take(key));
    EXPECT_EQ(key, pc::key::F10);
    ASSERT_TRUE(keyboard.ready(&key));
    EXPECT_EQ(key, pc::key::Enter);
}

TEST(PcKeyboard, KeysBeyondTheBiosBufferWaitInTheOrderTyped) {
    pc::Keyboard keyboard;
    for (uint16_t i = 0; i < 40; ++i)
        keyboard.push(pc::key::make(0x1E, uint8_t('A' + i)));
    EXPECT_EQ(keyboard.waiting(), 40u);
    for (uint16_t i = 0; i < 40; ++i) {
        uint16_t key = 0;
        ASSERT_TRUE(keyboard.take(key));
        EXPECT_EQ(key, pc::key::make(0x1E, uint8_t('A' + i)));
    }
    uint16_t key = 0;
    EXPECT_FALSE(keyboard.take(key));
    EXPECT_EQ(keyboard.waiting(), 0u);
}

TEST(PcKeyboardServices, StatusLeavesTheKeyAndReadWaitsForOne) {
    pc::Machine machine;
    machine.push_key(pc::key::F10);
    machine.run([&] {
        uint16_t key = 0;
        EXPECT_TRUE(pc::bios_key_ready(&key));
        EXPECT_EQ(key, pc::key::F10);
        EXPECT_TRUE(pc::bios_key_ready());
        EXPECT_EQ(machine.keys_waiting(), 1u);
        EXPECT_EQ(pc::bios_read_key(), pc::key::F10);
        EXPECT_FALSE(pc::bios_key_ready(&key));

        // Nothing typed: the read idles the virtual clock until the key scheduled later.
        const pc::Micros start = machine.now();
        machine.after(std::chrono::minutes(3), [&] { machine.push_key(pc::key::Enter); });
        EXPECT_EQ(pc::bios_read_key(), pc::key::Enter);
        EXPECT_GE(machine.now() - start, std::chrono::minutes(3));
        EXPECT_EQ(machine.keys_waiting(), 0u);
        return 0;
    });
}

}  // namespace
