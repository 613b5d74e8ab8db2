/*
 * Checks on a software PC that waiting keys are reported and read in order with the right codes,
 * and that reading waits for a key.
 */
#include <gtest/gtest.h>

#include "console/keyboard.h"
#include "pc/keys.h"
#include "pc/machine.h"

namespace {

// A key with a character gives that character, even with scan code 0. One without gives 256 plus
// its scan code, so F10 is 256 + 68 = 324.
TEST(ConsoleKeyboard, KeysAreAsciiOr256PlusScanCode) {
    pc::Machine machine;
    struct Case {
        uint16_t key;
        int code;
    } cases[] = {
        {pc::key::make(0x1E, 'a'), 97},
        {pc::key::Enter, 13},
        {pc::key::F10, 324},
        {pc::key::AltD, 288},
        {pc::key::F6, 320},
        {pc::key::F7, 321},
        {pc::key::F9, 323},
        {pc::key::Home, 327},
        {pc::key::Escape, 27},
        {pc::key::Backspace, 8},
        {pc::key::make(0, 0xE1), 0xE1},
    };
    EXPECT_EQ(kbd_hit(), 0);
    for (const Case& c : cases)
        machine.push_key(c.key);
    for (const Case& c : cases) {
        EXPECT_EQ(kbd_hit(), 1);
        EXPECT_EQ(kbd_hit(), 1);  // the key stays waiting
        EXPECT_EQ(kbd_get_key(), c.code);
    }
    EXPECT_EQ(kbd_hit(), 0);
    EXPECT_EQ(machine.keys_waiting(), 0u);
}

TEST(ConsoleKeyboard, GetKeyWaitsForTheNextKey) {
    pc::Machine machine;
    // The delay runs on the machine's clock, so kbd_get_key must let that time pass while it
    // waits.
    machine.after(std::chrono::seconds(5), [&machine] { machine.push_key(pc::key::F9); });
    const pc::Micros start = machine.now();
    EXPECT_EQ(kbd_get_key(), 323);
    EXPECT_GE(machine.now() - start, std::chrono::seconds(5));
}

}  // namespace
