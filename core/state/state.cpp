/*
 * Turns settings and installed-mod records into the program's JSON text, writes it through a
 * temporary file, and reads the records back. toJson walks a field table, dump indents the result
 * and escapes some characters, and writeEncoded writes a unique file in the target's folder and
 * renames it over the target.
 */
#include "core/state/state.h"

#include "core/base/fs.h"
#include "core/base/path.h"
#include "core/records/json_fields.h"

namespace kt {
namespace {

template <class R>
json::Value toJson(const R& record, std::span<const json::Field<R>> fields) {
    json::Value object = json::Value::object();
    for (const auto& field : fields) {
        std::visit(
            [&](auto pointer) {
                using T = std::remove_cvref_t<decltype(record.*pointer)>;
                if constexpr (std::is_same_v<T, std::vector<Item>>) {
                    // No file of the program stores items.
                } else {
                    // ordered_json keeps insertion order, so keys follow the order of the field
                    // table.
                    object[std::string(field.key)] = record.*pointer;
                }
            },
            field.member);
    }
    return object;
}

// HTML-sensitive characters and the two line separators that JavaScript treats as line ends are
// written as escapes, as the program's files always have been.
std::string escapeSensitive(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '&') {
            out += "\\u0026";
        } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

Result<std::string> dump(const json::Value& value) {
    try {
        return escapeSensitive(value.dump(2));
    } catch (const json::Value::exception& e) {
        return fail(e.what());
    }
}

template <class V>
Status writeEncoded(const std::string& path, const V& value) {
    KT_ASSIGN_OR_RETURN(std::string encoded, encodeJSON(value));
    // The temporary file sits in the target's folder so the final rename stays on one file system.
    KT_ASSIGN_OR_RETURN(fs::File temp, fs::createUniqueFile(path::dir(path), ".kt-write-"));
    struct RemoveTempName {
        std::string name;
        // This runs on every way out. After a successful rename the name no longer exists, and the
        // failing remove is ignored.
        ~RemoveTempName() { (void)fs::remove(name); }
    } removeTempName{temp.path};

    Status written = fs::write(temp, encoded);
    if (written) written = fs::flush(temp);
    // Close runs even after a failed write. A write error is reported before a close error.
    Status closed = fs::close(temp);
    KT_RETURN_IF_ERROR(written);
    KT_RETURN_IF_ERROR(closed);
    return fs::rename(temp.path, path);
}

}  // namespace

std::string_view dropByteOrderMark(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

Result<std::string> encodeJSON(const Config& value) { return dump(toJson(value, json::configFields())); }

Result<std::string> encodeJSON(const std::vector<Record>& value) {
    json::Value array = json::Value::array();
    for (const Record& record : value) array.push_back(toJson(record, json::recordFields()));
    return dump(array);
}

Status writeJSON(const std::string& path, const Config& value) { return writeEncoded(path, value); }
Status writeJSON(const std::string& path, const std::vector<Record>& value) { return writeEncoded(path, value); }

Result<std::vector<Record>> readRecords(const std::string& path) {
    KT_ASSIGN_OR_RETURN(std::optional<std::string> content, fs::readFileIfExists(path));
    if (!content) return std::vector<Record>{};
    return json::decodeRecords(dropByteOrderMark(*content));
}

}  // namespace kt
