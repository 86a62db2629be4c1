// libFuzzer target: any bytes through every JSON decoder of the program.
#include <cstdint>
#include <string_view>

#include "core/records/json_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)kt::json::decodeReply(text);
    (void)kt::json::decodeRecords(text);
    (void)kt::json::decodeConfig(text);
    (void)kt::json::parseFirstValue(text);
    return 0;
}
