/*
 * Maps the program's record types to JSON through tables that pair each key with a member pointer,
 * and decodes service replies, record lists and configuration from text. The field readers leave a
 * member unchanged on null and report any other wrong kind with the key's name. Parsing refuses a
 * leading byte-order mark, and the JSON library's exceptions become failed results.
 */
#include "core/records/json_fields.h"

#include <limits>
#include <sstream>

#include "core/base/unicode.h"

namespace kt::json {
namespace {

// Pairs each JSON key with the Item member it fills.
constexpr Field<Item> itemTable[] = {
    {"id", &Item::ID},
    {"folder", &Item::Folder},
    {"title", &Item::Title},
    {"version", &Item::Version},
    {"sha256", &Item::SHA},
    {"size", &Item::Size},
    {"download", &Item::Download},
    {"subscribed", &Item::Subscribed},
    {"author", &Item::Author},
    {"category", &Item::Category},
    {"description", &Item::Description},
};

constexpr Field<Reply> replyTable[] = {
    {"schema", &Reply::Schema},
    {"mods", &Reply::Mods},
};

constexpr Field<Record> recordTable[] = {
    {"id", &Record::ID},
    {"folder", &Record::Folder},
    {"sha256", &Record::SHA},
    {"version", &Record::Version},
    {"origin", &Record::Origin},
};

constexpr Field<Config> configTable[] = {
    {"base", &Config::Base},
    {"secret", &Config::Secret},
    {"mods", &Config::Mods},
    {"auto", &Config::Auto},
};

// Names a value's JSON kind for error messages; signed and unsigned integers both read as integer.
std::string_view kindName(const Value& value) {
    switch (value.type()) {
        case Value::value_t::null: return "null";
        case Value::value_t::object: return "object";
        case Value::value_t::array: return "array";
        case Value::value_t::string: return "string";
        case Value::value_t::boolean: return "bool";
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned: return "integer";
        case Value::value_t::number_float: return "number";
        default: return "value";
    }
}

}  // namespace

std::span<const Field<Item>> itemFields() { return itemTable; }
std::span<const Field<Reply>> replyFields() { return replyTable; }
std::span<const Field<Record>> recordFields() { return recordTable; }
std::span<const Field<Config>> configFields() { return configTable; }

// Compares keys under simple Unicode case folding.
bool equalFoldKey(std::string_view a, std::string_view b) { return uni::equalFold(a, b); }

Error wrongKind(std::string_view key, const Value& value, std::string_view wanted) {
    // An empty key stands for the top-level value, so the message names no field.
    if (key.empty()) return errorf("json: cannot decode %s into %s", kindName(value), wanted);
    return errorf("json: cannot decode %s into field \"%s\" of type %s", kindName(value), key, wanted);
}

namespace {

// The JSON library skips a leading byte-order mark on its own. The program drops one mark from
// its own files before decoding and no more, and a service answer has none, so a mark that
// reaches the decoder is an error, as any other byte before the value would be.
Status refuseByteOrderMark(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        return fail("syntax error at line 1, column 1: unexpected byte-order mark before the value");
    }
    return {};
}

}  // namespace

Result<Value> parseDocument(std::string_view text) {
    KT_RETURN_IF_ERROR(refuseByteOrderMark(text));
    try {
        // Parsing the whole range rejects anything after the value, and any syntax error throws
        // and becomes a failed result.
        return Value::parse(text.begin(), text.end());
    } catch (const Value::exception& e) {
        return fail(e.what());
    }
}

Result<Value> parseFirstValue(std::string_view text) {
    KT_RETURN_IF_ERROR(refuseByteOrderMark(text));
    try {
        Value value;
        // Stream extraction stops after the first complete value, so text after it is left unread
        // instead of being an error.
        std::istringstream stream{std::string(text)};
        stream >> value;
        return value;
    } catch (const Value::exception& e) {
        return fail(e.what());
    }
}

Status readText(const Value& value, std::string_view key, std::string& out) {
    // null leaves out untouched, so a field sent as null keeps its earlier value.
    if (value.is_null()) return {};
    if (!value.is_string()) return fail(wrongKind(key, value, "string"));
    out = value.get_ref<const std::string&>();
    return {};
}

Status readInteger(const Value& value, std::string_view key, std::int64_t& out) {
    if (value.is_null()) return {};
    // The library stores non-negative numbers as unsigned, so those are range-checked:
    // 9223372036854775807 fits and 9223372036854775808 overflows.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        out = value.get<std::int64_t>();
        return {};
    }
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            out = static_cast<std::int64_t>(unsignedValue);
            return {};
        }
        return fail(errorf("json: number %s overflows field \"%s\" of type integer", value.dump(), key));
    }
    return fail(wrongKind(key, value, "integer"));
}

Status readBool(const Value& value, std::string_view key, bool& out) {
    if (value.is_null()) return {};
    if (!value.is_boolean()) return fail(wrongKind(key, value, "bool"));
    out = value.get<bool>();
    return {};
}

Status decodeItems(const Value& value, std::vector<Item>& out) {
    // null clears the list, unlike the scalar readers, which keep their earlier value.
    if (value.is_null()) {
        out.clear();
        return {};
    }
    if (!value.is_array()) return fail(wrongKind("mods", value, "array"));
    // Items decode into a local vector, so out is replaced only when every element succeeds.
    std::vector<Item> items;
    items.reserve(value.size());
    for (const Value& element : value) {
        Item item;
        KT_RETURN_IF_ERROR(decodeObject(element, item, itemFields()));
        items.push_back(std::move(item));
    }
    out = std::move(items);
    return {};
}

Result<Reply> decodeReply(std::string_view text) {
    KT_ASSIGN_OR_RETURN(Value document, parseDocument(text));
    Reply reply;
    KT_RETURN_IF_ERROR(decodeObject(document, reply, replyFields()));
    return reply;
}

Result<std::vector<Record>> decodeRecords(std::string_view text) {
    KT_ASSIGN_OR_RETURN(Value document, parseDocument(text));
    std::vector<Record> records;
    // A null document gives an empty list instead of an error.
    if (document.is_null()) return records;
    if (!document.is_array()) return fail(wrongKind("", document, "array of records"));
    records.reserve(document.size());
    for (const Value& element : document) {
        Record record;
        KT_RETURN_IF_ERROR(decodeObject(element, record, recordFields()));
        records.push_back(std::move(record));
    }
    return records;
}

Result<Config> decodeConfig(std::string_view text) {
    KT_ASSIGN_OR_RETURN(Value document, parseDocument(text));
    Config config;
    KT_RETURN_IF_ERROR(decodeObject(document, config, configFields()));
    return config;
}

}  // namespace kt::json
