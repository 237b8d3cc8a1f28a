/*
 * Checks how SecurePin handles the memory it holds: destruction wipes the digits, a move leaves
 * the source empty and zeroed, and input longer than kCapacity is refused without being partly
 * stored.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>

#include "token/SecurePin.h"

namespace {

using Norvik::SecurePin;

// Only size() bytes are read, so the string shows the stored digits without the zeroed rest of the
// buffer.
std::string textOf(const SecurePin& pin) { return std::string(reinterpret_cast<const char*>(pin.data()), pin.size()); }

// The memory an object occupied, after its destructor ran, must not hold the PIN.
TEST(SecurePin, DestructionWipesTheDigits) {
    // Placement new into a local buffer lets the test read the object's bytes after its destructor
    // has run, which an ordinary object would not allow.
    alignas(SecurePin) unsigned char storage[sizeof(SecurePin)];
    auto* pin = new (storage) SecurePin;
    ASSERT_TRUE(pin->assign("97531"));
    pin->~SecurePin();
    const std::string needle = "97531";
    EXPECT_EQ(std::search(storage, storage + sizeof storage, needle.begin(), needle.end()), storage + sizeof storage);
}

TEST(SecurePin, MovingLeavesNoCopyBehind) {
    SecurePin source;
    ASSERT_TRUE(source.assign("2468"));
    SecurePin target(std::move(source));
    EXPECT_EQ(textOf(target), "2468");
    EXPECT_TRUE(source.empty());  // NOLINT(bugprone-use-after-move): the point of the test
    // All kCapacity bytes must be zero, not just the first size() of them.
    EXPECT_TRUE(std::all_of(source.data(), source.data() + SecurePin::kCapacity, [](unsigned char c) { return c == 0; }));

    SecurePin assigned;
    assigned.assign("1");
    assigned = std::move(target);
    EXPECT_EQ(textOf(assigned), "2468");
    EXPECT_TRUE(target.empty());  // NOLINT(bugprone-use-after-move)
}

TEST(SecurePin, RefusesInputBeyondItsCapacity) {
    SecurePin pin;
    // One byte too many is rejected and leaves the PIN empty; a PIN of exactly kCapacity bytes
    // fits, and appending to it then fails without changing size.
    EXPECT_FALSE(pin.assign(std::string(SecurePin::kCapacity + 1, '1')));
    EXPECT_TRUE(pin.empty());
    EXPECT_TRUE(pin.assign(std::string(SecurePin::kCapacity, '1')));
    EXPECT_FALSE(pin.append('2'));
    EXPECT_EQ(pin.size(), SecurePin::kCapacity);
}

}  // namespace
