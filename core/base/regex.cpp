/*
 * Compiles patterns with PCRE2 into a CompiledRegex that owns the code. Copies of a Regex share it
 * through the shared pointer. search creates fresh match data on each call, so the compiled code
 * itself is only ever read.
 */
#include "core/base/regex.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef PCRE2_CODE_UNIT_WIDTH
// 8-bit code units, so patterns and text are handled as UTF-8 bytes, unless a width was set before
// this point.
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include "core/base/handle.h"

namespace kt {

struct CompiledRegex {
    UniquePtr<pcre2_code, pcre2_code_free> code;
};

using UniqueMatchData = UniquePtr<pcre2_match_data, pcre2_match_data_free>;

Result<Regex> compileRegex(std::string_view pattern) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    const uint32_t options = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_INVALID_UTF;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                                     &errorCode, &errorOffset, nullptr);
    if (code == nullptr) {
        PCRE2_UCHAR text[256];
        pcre2_get_error_message(errorCode, text, sizeof text);
        return fail(errorf("regular expression at offset %d: %s", static_cast<std::int64_t>(errorOffset),
                           reinterpret_cast<const char*>(text)));
    }
    auto compiled = std::make_shared<CompiledRegex>();
    compiled->code.reset(code);
    return Regex{std::move(compiled)};
}

Regex mustCompile(std::string_view pattern) {
    auto regex = compileRegex(pattern);
    if (!regex) {
        std::fprintf(stderr, "built-in pattern does not compile: %s\n", regex.error().message.c_str());
        std::abort();
    }
    return std::move(*regex);
}

bool search(const Regex& regex, std::string_view text) {
    if (!regex.compiled) return false;
    const pcre2_code* code = regex.compiled->code.get();
    // Match data is sized from the pattern and made per call, so concurrent searches share nothing
    // writable.
    UniqueMatchData data(pcre2_match_data_create_from_pattern(code, nullptr));
    if (!data) return false;
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data.get(), nullptr);
    // A negative code covers both no match and a matching error, and either one gives false.
    return rc >= 0;
}

}  // namespace kt
