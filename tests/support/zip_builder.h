// Archives for the extraction tests, written by libzip's writer, and byte patches of the written
// archive for what the writer will not express (wrong CRC, sizes that lie, doubled names).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kt::test {

struct ZipEntry {
    std::string name;  // bytes as stored
    std::string data;
    std::optional<std::uint8_t> host;           // high byte of version-made-by
    std::optional<std::uint32_t> attributes;    // external attributes
    bool deflate = false;
};

// Unix external attributes for a file-type field and permission bits, e.g. unixMode(0120777).
[[nodiscard]] constexpr std::uint32_t unixMode(std::uint32_t mode) { return mode << 16; }
inline constexpr std::uint8_t hostMsDos = 0, hostUnix = 3, hostNtfs = 11, hostVfat = 14, hostOsX = 19;

// The archive's bytes.
[[nodiscard]] std::string buildZip(const std::vector<ZipEntry>& entries);

// Each patch changes the named entry in both its central-directory record and its local header.
void patchDeclaredSize(std::string& zip, const std::string& name, std::uint32_t size);
void patchCompressedSize(std::string& zip, const std::string& name, std::uint32_t size);
void patchCrc(std::string& zip, const std::string& name, std::uint32_t crc);
// `to` must have the length of `from`.
void patchName(std::string& zip, const std::string& from, const std::string& to);

}  // namespace kt::test
