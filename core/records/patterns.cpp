#include "core/records/patterns.h"

namespace kt {

const Regex& idPattern() {
    static const Regex pattern = mustCompile("^[a-f0-9]{24}$");
    return pattern;
}

const Regex& shaPattern() {
    static const Regex pattern = mustCompile("^[a-f0-9]{64}$");
    return pattern;
}

const Regex& folderPattern() {
    static const Regex pattern = mustCompile("^[a-zA-Z0-9][a-zA-Z0-9_-]{0,99}$");
    return pattern;
}

void compilePatterns() {
    (void)idPattern();
    (void)shaPattern();
    (void)folderPattern();
}

}  // namespace kt
