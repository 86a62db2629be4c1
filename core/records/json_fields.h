// The reading rules shared by every JSON document the program decodes: a key fills the field
// with exactly that key, else the one whose key differs only in letter case; unknown keys are
// ignored; a missing key or null leaves the field empty; a value of the wrong kind fails the
// whole document.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/records/records.h"

namespace kt::json {

// Keeps members in document order, so that of two keys filling one field the later wins.
using Value = nlohmann::ordered_json;

template <class R>
struct Field {
    std::string_view key;
    std::variant<std::string R::*, std::int64_t R::*, bool R::*, std::vector<Item> R::*> member;
};

// Parses one complete document; white space may surround it, nothing else.
[[nodiscard]] Result<Value> parseDocument(std::string_view text);

// Reads the first JSON value at the start of `text`; what follows it is not examined.
[[nodiscard]] Result<Value> parseFirstValue(std::string_view text);

[[nodiscard]] std::span<const Field<Item>> itemFields();
[[nodiscard]] std::span<const Field<Reply>> replyFields();
[[nodiscard]] std::span<const Field<Record>> recordFields();
[[nodiscard]] std::span<const Field<Config>> configFields();

[[nodiscard]] Error wrongKind(std::string_view key, const Value& value, std::string_view wanted);

// The index of the field `key` fills, or -1.
template <class R>
[[nodiscard]] int findField(std::span<const Field<R>> fields, std::string_view key);

template <class R>
[[nodiscard]] Status decodeObject(const Value& value, R& out, std::span<const Field<R>> fields);

[[nodiscard]] Status decodeItems(const Value& value, std::vector<Item>& out);

[[nodiscard]] bool equalFoldKey(std::string_view a, std::string_view b);

template <class R>
int findField(std::span<const Field<R>> fields, std::string_view key) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key == key) return static_cast<int>(i);
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (equalFoldKey(fields[i].key, key)) return static_cast<int>(i);
    }
    return -1;
}

[[nodiscard]] Status readText(const Value& value, std::string_view key, std::string& out);
[[nodiscard]] Status readInteger(const Value& value, std::string_view key, std::int64_t& out);
[[nodiscard]] Status readBool(const Value& value, std::string_view key, bool& out);

template <class R>
Status decodeObject(const Value& value, R& out, std::span<const Field<R>> fields) {
    if (value.is_null()) return {};
    if (!value.is_object()) return fail(wrongKind("", value, "object"));
    for (const auto& [key, member] : value.items()) {
        const int index = findField(fields, key);
        if (index < 0) continue;
        const Field<R>& field = fields[static_cast<std::size_t>(index)];
        Status status = std::visit(
            [&](auto pointer) -> Status {
                auto& target = out.*pointer;
                using T = std::remove_cvref_t<decltype(target)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    return readText(member, field.key, target);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    return readInteger(member, field.key, target);
                } else if constexpr (std::is_same_v<T, bool>) {
                    return readBool(member, field.key, target);
                } else {
                    return decodeItems(member, target);
                }
            },
            field.member);
        if (!status) return status;
    }
    return {};
}

// The documents of the program.
[[nodiscard]] Result<Reply> decodeReply(std::string_view text);
[[nodiscard]] Result<std::vector<Record>> decodeRecords(std::string_view text);
[[nodiscard]] Result<Config> decodeConfig(std::string_view text);

}  // namespace kt::json
