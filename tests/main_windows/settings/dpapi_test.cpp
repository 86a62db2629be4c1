/*
 * Checks the settings module's `dpapi(data, protect)` wrapper, which returns a
 * Result<std::string>. A round trip must give the key back, and the sealed bytes must not contain
 * the key. Empty input fails in both directions with a fixed message. Data the system will not
 * unprotect fails with the same text the system itself reports. Two helpers call CryptProtectData
 * and CryptUnprotectData directly, so tests can build blobs larger than the wrapper would produce
 * and learn the system's own error text for a given input.
 */
#include "main_windows/settings/dpapi.h"

#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <string>

#include "main_windows/shell/handles.h"
#include "main_windows/shell/text.h"
#include "tests/main_windows/support/form_fill.h"

namespace kt::settings {
namespace {

// Protects directly with the system, for outputs that `dpapi` itself would refuse to give.
std::string protectWithSystem(const std::string& plain) {
    DATA_BLOB input{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB output{};
    // CRYPTPROTECT_UI_FORBIDDEN keeps the call from ever showing a prompt; the system allocates
    // `output.pbData`, which `owned` holds while its bytes are copied into the returned string.
    EXPECT_TRUE(CryptProtectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output));
    const win::LocalMemory<BYTE> owned(output.pbData);
    return std::string(reinterpret_cast<const char*>(output.pbData), output.cbData);
}

// What the system itself says when it is asked to unprotect `data`.
std::string systemRefusal(const std::string& data) {
    DATA_BLOB input{static_cast<DWORD>(data.size()), reinterpret_cast<BYTE*>(const_cast<char*>(data.data()))};
    DATA_BLOB output{};
    // The message is read straight after the failed call, so GetLastError still holds that call's
    // code.
    EXPECT_FALSE(CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output));
    return kt::systemError(GetLastError()).message;
}

TEST(Dpapi, RoundTripGivesTheKeyBack) {
    const Result<std::string> sealed = dpapi(testing::testKey, true);
    ASSERT_TRUE(sealed) << sealed.error().message;
    // Not finding the key as a substring shows protection is more than a pass-through.
    EXPECT_EQ(sealed->find(testing::testKey), std::string::npos);
    const Result<std::string> opened = dpapi(*sealed, false);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(*opened, testing::testKey);
}

TEST(Dpapi, EmptyInputFailsInBothDirections) {
    for (const bool protect : {true, false}) {
        const Result<std::string> result = dpapi("", protect);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "Leerer Schlüssel");
    }
}

TEST(Dpapi, DamagedOrForeignDataFailsWithTheSystemsError) {
    std::string damaged = *dpapi(testing::testKey, true);
    // Flipping the lowest bit of the middle byte damages the blob without changing its length; the
    // second input was never protected at all.
    damaged[damaged.size() / 2] ^= 0x01;
    for (const std::string& data : {damaged, std::string("kein geschützter Schlüssel")}) {
        const Result<std::string> result = dpapi(data, false);
        ASSERT_FALSE(result);
        // Comparing with systemRefusal(data) ties the wrapper's message to the system's text for
        // this exact input rather than to a fixed string.
        EXPECT_EQ(result.error().message, systemRefusal(data));
        EXPECT_FALSE(result.error().message.empty());
    }
}

// maxDpapiOutput is the boundary on the opened size: a blob that opens to exactly that many bytes
// is accepted, one that opens to one byte more is refused with a fixed message even though the
// system can open it.
TEST(Dpapi, AcceptsAtMost100000BytesOfOutput) {
    const std::string exact = protectWithSystem(std::string(maxDpapiOutput, 'k'));
    const Result<std::string> accepted = dpapi(exact, false);
    ASSERT_TRUE(accepted) << accepted.error().message;
    EXPECT_EQ(accepted->size(), maxDpapiOutput);

    const std::string tooLong = protectWithSystem(std::string(maxDpapiOutput + 1, 'k'));
    const Result<std::string> refused = dpapi(tooLong, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "DPAPI-Daten zu groß");
    // Protecting that much gives more than the limit as well.
    EXPECT_EQ(dpapi(std::string(maxDpapiOutput, 'k'), true).error().message, "DPAPI-Daten zu groß");
}

}  // namespace
}  // namespace kt::settings
