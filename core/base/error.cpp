/*
 * Expands a printf-like format into an Error message, and walks the chain of wrapped errors.
 * formatError copies plain text and takes one argument per verb, in order. It renders each
 * argument by its variant type, not by the verb letter. A "%w" with an error argument also stores
 * a copy as the cause, which hasCause follows link by link.
 */
#include "core/base/error.h"

namespace kt {

Error formatError(std::string_view format, const FormatArg* args, std::size_t count) {
    Error out;
    std::size_t next = 0;
    auto take = [&]() -> const FormatArg* { return next < count ? &args[next++] : nullptr; };
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        // A lone '%' at the very end is kept as literal text.
        if (c != '%' || i + 1 == format.size()) {
            out.message.push_back(c);
            continue;
        }
        char verb = format[++i];
        if (verb == '%') {
            out.message.push_back('%');
            continue;
        }
        const FormatArg* arg = take();
        if (arg == nullptr) {
            // Too few arguments: "%d" with none left gives "%!d(MISSING)".
            out.message += "%!";
            out.message.push_back(verb);
            out.message += "(MISSING)";
            continue;
        }
        if (auto* n = std::get_if<std::int64_t>(arg)) {
            out.message += std::to_string(*n);
        } else if (auto* s = std::get_if<std::string_view>(arg)) {
            out.message += *s;
        } else if (auto* e = std::get_if<const Error*>(arg)) {
            out.message += (*e)->message;
            // Each "%w" replaces the earlier cause, so the last one wins.
            if (verb == 'w') out.cause = std::make_shared<const Error>(**e);
        }
    }
    return out;
}

bool hasCause(const Error& error, std::string_view message) {
    for (const Error* e = &error; e != nullptr; e = e->cause.get()) {
        if (e->message == message) return true;
    }
    return false;
}

}  // namespace kt
