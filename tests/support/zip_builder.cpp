/*
 * Builds ZIP archives in memory with libzip, then edits the finished bytes for cases the writer
 * will not produce. buildZip writes the entries into a growable buffer source and keeps an extra
 * reference so the buffer outlives zip_close, then reads the result back as a string. The patch
 * functions start from the end-of-central-directory record and find every central record with a
 * given name. They overwrite the same field in that record and in the entry's local header. Any
 * failure aborts the test program.
 */
#include "tests/support/zip_builder.h"

#include <zip.h>

#include <cstdio>
#include <cstdlib>

#include "core/base/handle.h"

namespace kt::test {
namespace {

// A test archive that cannot be built or patched is a broken test, not a result to check.
[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "zip_builder: %s\n", what.c_str());
    std::abort();
}

using Source = UniquePtr<zip_source_t, zip_source_free>;

std::uint32_t get32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // Reads little-endian, with the byte at at+3 highest, so bytes 01 02 03 04 give 0x04030201.
    // Using .at makes an out-of-range offset throw.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

std::uint16_t get16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                      (static_cast<unsigned char>(bytes.at(at + 1)) << 8));
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    // Writes the low byte first, mirroring get32.
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct Located {
    std::size_t central;
    std::size_t local;
};

// Central-directory records of a small archive (no ZIP64 offsets).
std::vector<Located> locate(const std::string& zip, const std::string& name) {
    // rfind takes the last signature, which is the end record, and its offset 16 holds where the
    // central directory starts.
    const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos) broken("no end of central directory");
    std::vector<Located> found;
    std::size_t at = get32(zip, end + 16);
    // Each central record has 46 fixed bytes followed by the name, extra field and comment, whose
    // lengths sit at offsets 28, 30 and 32.
    while (at + 46 <= zip.size() && get32(zip, at) == 0x02014b50) {
        const std::uint16_t nameLength = get16(zip, at + 28);
        const std::size_t next = at + 46 + nameLength + get16(zip, at + 30) + get16(zip, at + 32);
        if (zip.compare(at + 46, nameLength, name) == 0 && nameLength == name.size()) {
            // Every record with the name is kept, so doubled names are all patched, and offset 42
            // holds the position of the entry's local header.
            found.push_back({at, get32(zip, at + 42)});
        }
        at = next;
    }
    if (found.empty()) broken("no entry " + name);
    return found;
}

void patchField(std::string& zip, const std::string& name, std::size_t centralOffset, std::size_t localOffset,
                std::uint32_t value) {
    // The same field sits at different offsets in the two headers, for example the CRC at 16 in
    // the central record and 14 in the local header.
    for (const Located& entry : locate(zip, name)) {
        put32(zip, entry.central + centralOffset, value);
        put32(zip, entry.local + localOffset, value);
    }
}

}  // namespace

std::string buildZip(const std::vector<ZipEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    Source buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer) broken(zip_error_strerror(&error));
    zip_source_keep(buffer.get());  // the archive releases one reference, the test reads the other
    // ZIP_TRUNCATE starts the archive from an empty buffer.
    zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
    if (archive == nullptr) broken(zip_error_strerror(&error));
    for (const ZipEntry& entry : entries) {
        // With freep 0 the source points at the entry's own data, which stays alive in entries
        // until zip_close writes it.
        zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        const zip_int64_t index = data ? zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_GUESS) : -1;
        if (index < 0) broken("adding " + entry.name + ": " + zip_strerror(archive));
        const auto i = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(archive, i, entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        // Attributes are set only when a host or attributes value is given, and a missing one
        // falls back to the Unix host or 0.
        if (entry.host || entry.attributes) {
            zip_file_set_external_attributes(archive, i, 0, entry.host.value_or(hostUnix), entry.attributes.value_or(0));
        }
    }
    // On failure the archive is still open, so zip_strerror can still describe the error.
    if (zip_close(archive) != 0) broken(std::string("writing the archive: ") + zip_strerror(archive));
    zip_stat_t stat;
    if (zip_source_open(buffer.get()) != 0 || zip_source_stat(buffer.get(), &stat) != 0) {
        broken("reading the archive back");
    }
    // The stat size of the buffer source is the whole written archive.
    std::string bytes(stat.size, '\0');
    const zip_int64_t got = zip_source_read(buffer.get(), bytes.data(), bytes.size());
    zip_source_close(buffer.get());
    // A short read is treated like a failed open.
    if (got != static_cast<zip_int64_t>(bytes.size())) broken("reading the archive back");
    return bytes;
}

void patchDeclaredSize(std::string& zip, const std::string& name, std::uint32_t size) {
    patchField(zip, name, 24, 22, size);
}

void patchCompressedSize(std::string& zip, const std::string& name, std::uint32_t size) {
    patchField(zip, name, 20, 18, size);
}

void patchCrc(std::string& zip, const std::string& name, std::uint32_t crc) { patchField(zip, name, 16, 14, crc); }

void patchName(std::string& zip, const std::string& from, const std::string& to) {
    // Keeping the same length leaves every offset and name-length field valid.
    if (from.size() != to.size()) broken("a new name must have the old one's length");
    for (const Located& entry : locate(zip, from)) {
        // The name starts at offset 46 in the central record and at offset 30 in the local header.
        zip.replace(entry.central + 46, to.size(), to);
        zip.replace(entry.local + 30, to.size(), to);
    }
}

}  // namespace kt::test
