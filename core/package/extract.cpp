/*
 * Unpacks a ZIP archive with libzip, checking each entry before anything is written for it.
 * extractSafe walks the entries in order, and describe supplies each one's name, size and kind.
 * Small documentation files are skipped, and every other entry must pass the top-folder, size,
 * kind and path checks. Folders are created, and files are copied by unpackFile under a size cap.
 * At the end checkModFile requires a mod.json naming the folder.
 */
#include "core/package/extract.h"

#include <zip.h>

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "core/base/fs.h"
#include "core/base/handle.h"
#include "core/base/path.h"
#include "core/base/unicode.h"
#include "core/records/json_fields.h"
#include "core/records/patterns.h"
#include "core/sync/names.h"

namespace kt::package {
namespace {

// Limits on entry count, on a skipped documentation file and on the sum of declared sizes.
constexpr zip_int64_t maxEntries = 100000;
constexpr std::uint64_t maxDocFileSize = 1048576;          // 1 MiB
constexpr std::uint64_t maxUnpackedSize = 21474836480ULL;  // 20 GiB
// mod.json is a small descriptor; anything larger is refused rather than read whole.
constexpr std::size_t maxModFileSize = 1048576;

// Opened read-only, so releasing it must not try to write anything back.
using Archive = UniquePtr<zip_t, zip_discard>;
using EntryData = UniquePtr<zip_file_t, zip_fclose>;

// regular and folder entries are unpacked; link and special entries make the archive refused.
enum class EntryKind { regular, folder, link, special };

// Hosts in the high byte of version-made-by, numbered as Info-ZIP writes them (its NTFS is 11,
// not the 10 of libzip's ZIP_OPSYS_WINDOWS_NTFS).
constexpr std::uint8_t hostMsDos = 0, hostUnix = 3, hostNtfs = 11, hostVfat = 14, hostOsX = 19;

struct Entry {
    std::string name;
    std::uint64_t size = 0;
    EntryKind kind = EntryKind::regular;
};

struct ModFile {
    std::string ModID;
};

constexpr json::Field<ModFile> modFileFields[] = {{"modId", &ModFile::ModID}};

Error readerError(zip_error_t* error) { return Error{zip_error_strerror(error), nullptr}; }

// Unix-like hosts keep the file type in the upper 16 bits: 0xA000 link, 0x4000 folder, and FIFO,
// character, block and socket types as special. DOS-like hosts have only the directory bit 0x10,
// and unknown hosts count as regular.
EntryKind kindFromAttributes(std::uint8_t host, std::uint32_t attributes) {
    switch (host) {
        case hostUnix:
        case hostOsX:
            switch ((attributes >> 16) & 0xF000) {
                case 0xA000: return EntryKind::link;
                case 0x4000: return EntryKind::folder;
                case 0x1000: case 0x2000: case 0x6000: case 0xC000: return EntryKind::special;
                default: return EntryKind::regular;
            }
        case hostMsDos:
        case hostNtfs:
        case hostVfat:
            return (attributes & 0x10) ? EntryKind::folder : EntryKind::regular;
        default:
            return EntryKind::regular;
    }
}

Result<Entry> describe(zip_t* archive, zip_uint64_t index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // ZIP_FL_ENC_RAW gives the name's stored bytes without conversion.
    if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0) return fail(readerError(zip_get_error(archive)));
    std::uint8_t host = 0;
    std::uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &host, &attributes) != 0) {
        return fail(readerError(zip_get_error(archive)));
    }
    Entry entry;
    entry.name = stat.name != nullptr ? stat.name : "";
    entry.size = stat.size;
    entry.kind = kindFromAttributes(host, attributes);
    // A trailing slash marks a folder even against the attributes, but never turns a link into a
    // folder.
    if (entry.name.ends_with('/') && entry.kind != EntryKind::link) entry.kind = EntryKind::folder;
    return entry;
}

// The entry's data into a new file, never more than its declared size plus one byte; returns
// the number of bytes written. A copy error wins over the file's close error, which wins over
// the close error of the entry's data.
Result<std::uint64_t> unpackFile(zip_t* archive, zip_uint64_t index, const Entry& entry, const std::string& target) {
    // Parent folders are created first, since a file may be listed without or before its folder
    // entries.
    KT_RETURN_IF_ERROR(fs::createFolders(path::dir(target)));
    EntryData data(zip_fopen_index(archive, index, 0));
    if (!data) return fail(readerError(zip_get_error(archive)));
    KT_ASSIGN_OR_RETURN(fs::File file, fs::createExclusive(target));

    const std::uint64_t limit = entry.size + 1;  // sizes are at most 20 GiB here, so no overflow
    std::uint64_t copied = 0;
    Status copy;
    std::array<char, 65536> buffer;
    // The loop stops at declared size plus one, so an overlong entry shows as a size mismatch
    // without being unpacked in full.
    while (copied < limit) {
        const auto want = static_cast<zip_uint64_t>(std::min<std::uint64_t>(buffer.size(), limit - copied));
        const zip_int64_t n = zip_fread(data.get(), buffer.data(), want);
        if (n < 0) {
            copy = fail(readerError(zip_file_get_error(data.get())));
            break;
        }
        if (n == 0) break;
        copy = fs::write(file, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        if (!copy) break;
        copied += static_cast<std::uint64_t>(n);
    }

    Status closeFile = fs::close(file);
    // release() hands the handle to zip_fclose here, so its result can be read and the UniquePtr
    // does not close it again.
    const int closeData = zip_fclose(data.release());
    if (!copy) return fail(std::move(copy.error()));
    if (!closeFile) return fail(std::move(closeFile.error()));
    if (closeData != 0) {
        zip_error_t error;
        zip_error_init_with_code(&error, closeData);
        Error out = readerError(&error);
        zip_error_fini(&error);
        return fail(std::move(out));
    }
    return copied;
}

Status checkModFile(const std::string& dest, const std::string& folder) {
    const std::string modFile = path::join({dest, folder, "mod.json"});
    if (!regular(modFile)) return fail("TF3 mod.json fehlt");
    // Reading at most one byte past the limit tells a too-large file without reading it whole.
    auto content = fs::readFileLimited(modFile, maxModFileSize + 1);
    if (!content || content->size() > maxModFileSize) return fail("Ungültige mod.json");
    auto document = json::parseDocument(*content);
    if (!document) return fail("Ungültige mod.json");
    ModFile parsed;
    if (!json::decodeObject(*document, parsed, std::span<const json::Field<ModFile>>(modFileFields))) {
        return fail("Ungültige mod.json");
    }
    // modId must equal the folder name byte for byte.
    if (parsed.ModID != folder) return fail("Ungültige mod.json");
    return {};
}

}  // namespace

Status extractSafe(const std::string& archivePath, const std::string& dest, const std::string& folder) {
    int openError = 0;
    // On failure zip_open gives only a numeric code, turned into text through a temporary
    // zip_error_t.
    Archive archive(zip_open(archivePath.c_str(), ZIP_RDONLY, &openError));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        Error out = readerError(&error);
        zip_error_fini(&error);
        return fail(std::move(out));
    }

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) return fail(readerError(zip_get_error(archive.get())));
    if (count > maxEntries) return fail("Zu viele ZIP-Dateien");

    const std::string topFolder = folder + "/";
    std::unordered_set<std::string> seen;
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        KT_ASSIGN_OR_RETURN(Entry entry, describe(archive.get(), index));

        // Documentation files are skipped only when regular and small; otherwise they go through
        // the same checks as every other entry.
        if (matches(docFilePattern(), entry.name) && entry.kind == EntryKind::regular &&
            entry.size <= maxDocFileSize) {
            continue;
        }
        // topFolder ends in a slash, so an entry under a sibling such as folderX/ does not pass
        // for folder/.
        if (!entry.name.starts_with(topFolder)) return fail(errorf("ZIP muss genau den Ordner %s enthalten", folder));
        // Comparing against the remaining allowance instead of adding first keeps the sum from
        // overflowing.
        if (entry.size > maxUnpackedSize - total) return fail("ZIP entpackt zu groß");
        total += entry.size;
        if (entry.kind == EntryKind::link || entry.kind == EntryKind::special) {
            return fail("ZIP enthält Links oder Spezialdateien");
        }

        std::string_view relativeName = entry.name;
        if (relativeName.ends_with('/')) relativeName.remove_suffix(1);
        // Checks every '/'-separated part; with npos, substr takes the rest, so the last part is
        // checked before the loop ends.
        for (std::size_t start = 0;;) {
            const std::size_t slash = relativeName.find('/', start);
            const std::string_view part = relativeName.substr(start, slash - start);
            if (!safePart(part)) return fail(errorf("Ungültiger ZIP-Pfad: %s", entry.name));
            if (slash == std::string_view::npos) break;
            start = slash + 1;
        }

        // Lower-cased paths catch entries that differ only in case.
        if (!seen.insert(uni::toLower(relativeName)).second) return fail("Doppelter ZIP-Pfad");

        const std::string target = path::join({dest, relativeName});
        // A second containment check on the joined path: the path relative to dest must not climb
        // out or be absolute.
        const std::optional<std::string> inside = path::relative(dest, target);
        if (!inside || *inside == ".." || inside->starts_with(std::string("..") + path::separator) ||
            path::isAbsolute(*inside)) {
            return fail("ZIP-Pfad außerhalb des Ziels");
        }

        if (entry.kind == EntryKind::folder) {
            KT_RETURN_IF_ERROR(fs::createFolders(target));
            continue;
        }
        KT_ASSIGN_OR_RETURN(std::uint64_t copied, unpackFile(archive.get(), index, entry, target));
        // Rejects data shorter or longer than the declared size that the running total counted.
        if (copied != entry.size) return fail("ZIP-Dateigröße stimmt nicht");
    }

    // mod.json is read from the destination, so it can only be checked after unpacking.
    return checkModFile(dest, folder);
}

}  // namespace kt::package
