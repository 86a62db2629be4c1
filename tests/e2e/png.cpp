/*
 * Writes an 8-bit RGB image as a PNG file. Each row gets a leading filter byte, the rows are
 * deflated with zlib at level 9, and the result is wrapped after the signature into IHDR, IDAT and
 * IEND chunks. Each chunk is built by chunk with a big-endian length and a CRC. The helpers append
 * to one growing byte vector, so the whole file is assembled in memory and then written with a
 * single fwrite.
 */
#include "tests/e2e/png.h"

#include <zlib.h>

#include <cstdio>
#include <string_view>

#include "core/base/handle.h"
#include "main_windows/shell/text.h"

namespace kt::e2e {

namespace {

void closeFile(std::FILE* file) { (void)std::fclose(file); }

// Appends the four bytes most significant first, as PNG requires: 266 becomes 00 00 01 0A.
void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void chunk(std::vector<std::uint8_t>& out, std::string_view type, const std::vector<std::uint8_t>& data) {
    putBigEndian(out, static_cast<std::uint32_t>(data.size()));
    // typeAt marks where the type begins, so the CRC below skips the length field but still spans
    // the data appended after the type.
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    // The checksum covers the type and the data.
    const uLong crc = crc32(0L, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
    putBigEndian(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

bool writePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    // Width 2 and height 3 need exactly 2*3*3 = 18 bytes. Any other size, or a side of zero or
    // less, is refused before anything is built or written.
    if (width <= 0 || height <= 0 || rgb.size() != rowBytes * static_cast<std::size_t>(height)) return false;

    // Each row starts with its filter type; 0 is none.
    std::vector<std::uint8_t> raw;
    raw.reserve((rowBytes + 1) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        raw.push_back(0);
        const auto first = rgb.begin() + static_cast<std::ptrdiff_t>(rowBytes * static_cast<std::size_t>(row));
        raw.insert(raw.end(), first, first + static_cast<std::ptrdiff_t>(rowBytes));
    }
    // compressBound gives the worst-case output size, so compress2 cannot run out of room.
    // packedSize is then shrunk to what was really used.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return false;
    packed.resize(packedSize);

    std::vector<std::uint8_t> header;
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // depth 8, RGB, deflate, no filter set, no interlace

    std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(file, "IHDR", header);
    chunk(file, "IDAT", packed);
    chunk(file, "IEND", {});

    // _wfopen takes a wide path, so the UTF-8 path is converted through win::ptr first.
    UniquePtr<std::FILE, closeFile> out(_wfopen(win::ptr(path).c_str(), L"wb"));
    if (!out) return false;
    // The write is checked before the close. The explicit close below takes the pointer out of out
    // with release, so closeFile does not close the file a second time.
    const bool written = std::fwrite(file.data(), 1, file.size(), out.get()) == file.size();
    // A failed close can lose what was buffered.
    return std::fclose(out.release()) == 0 && written;
}

}  // namespace kt::e2e
